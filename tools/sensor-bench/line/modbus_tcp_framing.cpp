#include "tools/sensor-bench/line/modbus_tcp_framing.h"

#include <algorithm>

namespace bench {

namespace {

constexpr const char* kScheme = "modbus-tcp://";
// The header: transaction id, protocol id, length (of what follows it:
// the unit id and the PDU), unit id.
constexpr size_t kHeaderLength = 7;
constexpr size_t kLengthStart = 6;  // where the length's bytes end
constexpr size_t kCrcLength = 2;
// A unit id and a function code at the least; at the most an RTU frame
// without its CRC.
constexpr size_t kShortest = 2;
constexpr size_t kLongest = standin::rtu::kMaxFrameSize - kCrcLength;

uint16_t Word(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] << 8 | at[1]);
}

void AppendWord(std::string& out, size_t value) {
  out += static_cast<char>(value >> 8 & 0xFF);
  out += static_cast<char>(value & 0xFF);
}

}  // namespace

bool ModbusTcpFraming::Names(const std::string& port) {
  return port.rfind(kScheme, 0) == 0;
}

std::optional<ModbusTcpFraming> ModbusTcpFraming::For(const std::string& port) {
  if (!Names(port)) return std::nullopt;
  return ModbusTcpFraming{};
}

// address + PDU + CRC -> header (unit id = address) + PDU
std::string ModbusTcpFraming::Wrap(const uint8_t* frame, size_t len) {
  if (len < kShortest + kCrcLength) return {};
  const size_t unit_and_pdu = len - kCrcLength;
  std::string out;
  AppendWord(out, ++next_);
  AppendWord(out, 0);
  AppendWord(out, unit_and_pdu);
  out.append(reinterpret_cast<const char*>(frame), unit_and_pdu);
  return out;
}

std::optional<standin::rtu::Bytes> ModbusTcpFraming::Sent(
    const std::string& wire, const Asker& asker) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(wire.data());
  if (wire.size() < kHeaderLength || Word(bytes + 2) != 0 ||
      Word(bytes + 4) != wire.size() - kLengthStart) {
    return std::nullopt;
  }
  const uint16_t transaction = Word(bytes);
  const uint8_t unit = bytes[kLengthStart];
  const uint8_t function = bytes[kLengthStart + 1];
  // What comes now is judged for this request: a run of bytes that make no
  // frame is told again.
  dropping_ = false;
  // A transaction id used again is the new request's.
  open_.erase(std::remove_if(open_.begin(), open_.end(),
                             [&](const Open& open) {
                               return open.transaction == transaction;
                             }),
              open_.end());
  if (open_.size() == kRemembered) open_.pop_front();
  open_.push_back({transaction, unit, function, asker});
  latest_ = transaction;
  standin::rtu::Bytes frame(bytes + kLengthStart, bytes + wire.size());
  standin::rtu::AppendCrc(frame);
  return frame;
}

std::vector<ModbusTcpFraming::Piece> ModbusTcpFraming::Received(
    const uint8_t* data, size_t len) {
  received_.append(reinterpret_cast<const char*>(data), len);
  const auto* bytes = reinterpret_cast<const uint8_t*>(received_.data());
  std::vector<Piece> out;
  size_t at = 0;
  while (received_.size() - at >= kHeaderLength) {
    const uint8_t* header = bytes + at;
    const uint16_t transaction = Word(header);
    const size_t length = Word(header + 4);
    if (Word(header + 2) != 0 || length < kShortest || length > kLongest) {
      // Not the start of a frame: the next byte may be.
      if (!dropping_) out.push_back({});
      dropping_ = true;
      ++at;
      continue;
    }
    if (received_.size() - at < kLengthStart + length) break;
    dropping_ = false;
    const uint8_t* frame = header + kLengthStart;
    at += kLengthStart + length;
    const auto open =
        std::find_if(open_.begin(), open_.end(), [&](const Open& o) {
          return o.transaction == transaction && Answers(o, frame, length);
        });
    if (open == open_.end()) {
      out.push_back({});  // a whole frame that answers no request
      continue;
    }
    Piece piece;
    piece.kind = Piece::Kind::kAnswer;
    piece.asker = open->asker;
    piece.latest = latest_ == transaction;
    piece.frame.assign(frame, frame + length);
    standin::rtu::AppendCrc(piece.frame);
    out.push_back(std::move(piece));
    // Answered: a second answer to it answers nothing.
    if (latest_ == transaction) latest_.reset();
    open_.erase(open);
  }
  received_.erase(0, at);
  return out;
}

bool ModbusTcpFraming::Answers(const Open& open, const uint8_t* frame,
                               size_t length) {
  if (frame[0] != open.unit) return false;
  const uint8_t function = frame[1];
  // The function's exception: unit id, function | 0x80, the code.
  if (function == (open.function | standin::rtu::kExceptionBit)) {
    return length == standin::rtu::kExceptionLength - kCrcLength;
  }
  // A read's answer: unit id, function, byte count, that many bytes.
  return function == open.function && length >= 3 &&
         frame[2] + size_t{3} == length;
}

void ModbusTcpFraming::Restart() {
  open_.clear();
  latest_.reset();
  received_.clear();
  dropping_ = false;
}

}  // namespace bench
