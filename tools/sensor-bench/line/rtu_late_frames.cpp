/*
 * Gathers bytes in a buffer and tries each position as the start of a read's answer from a known
 * slave, its length foretold by function and byte count and confirmed by the CRC. What may still
 * become a frame stays held for the next Feed, until Drop gives it up.
 */
#include "tools/sensor-bench/line/rtu_late_frames.h"

#include <utility>

#include "host/stand_in/rtu_frame.h"

namespace bench {

namespace {

constexpr size_t kUnknown = 0;         // too few bytes yet to tell
constexpr size_t kNoFrame = SIZE_MAX;  // no answer starts here

// The length of the answer that `frame` (`have` bytes) starts, by its
// function and byte count.
size_t AnswerLength(const uint8_t* frame, size_t have) {
  if (have < 2) return kUnknown;
  const uint8_t function = frame[1] & ~standin::rtu::kExceptionBit;
  if (function != standin::rtu::kReadHoldingRegisters &&
      function != standin::rtu::kReadInputRegisters) {
    return kNoFrame;
  }
  if ((frame[1] & standin::rtu::kExceptionBit) != 0) {
    return standin::rtu::kExceptionLength;
  }
  if (have < 3) return kUnknown;
  // Address, function, byte count and two CRC bytes around the data: a count of 4 makes 9.
  return 5 + size_t{frame[2]};
}

}  // namespace

RtuLateFrames::RtuLateFrames(std::set<uint8_t> slaves)
    : slaves_(std::move(slaves)) {}

size_t RtuLateFrames::Feed(const uint8_t* data, size_t len,
                           const OnFrame& on_frame) {
  held_.append(reinterpret_cast<const char*>(data), len);
  const auto* bytes = reinterpret_cast<const uint8_t*>(held_.data());
  size_t at = 0;
  size_t stray = 0;
  while (at < held_.size()) {
    const size_t have = held_.size() - at;
    if (slaves_.count(bytes[at]) == 0) {
      ++stray;
      ++at;
      continue;
    }
    const size_t length = AnswerLength(bytes + at, have);
    if (length == kUnknown || (length != kNoFrame && have < length)) break;
    if (length != kNoFrame && standin::rtu::CrcMatches(bytes + at, length)) {
      on_frame(bytes[at], held_.substr(at, length));
      at += length;
      continue;
    }
    // Skips one byte, not the supposed length: a real frame may start inside bytes that only
    // looked like one.
    ++stray;
    ++at;
  }
  held_.erase(0, at);
  return stray;
}

size_t RtuLateFrames::Drop() { return std::exchange(held_, {}).size(); }

}  // namespace bench
