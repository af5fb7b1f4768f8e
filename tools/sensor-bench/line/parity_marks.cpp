/*
 * Runs received bytes through a state machine whose state outlives the call, so a mark cut off by
 * one read is finished by the next.
 */
#include "tools/sensor-bench/line/parity_marks.h"

namespace bench {

namespace {

constexpr uint8_t kMark = 0xFF;

}  // namespace

size_t ParityMarks::Unmark(uint8_t* data, size_t len) {
  size_t out = 0;
  for (size_t i = 0; i < len; ++i) {
    const uint8_t byte = data[i];
    switch (state_) {
      case State::kData:
        if (byte == kMark) {
          state_ = State::kAfterFf;
        } else {
          // Safe in place: no input byte yields more than one, so `out` never passes `i`.
          data[out++] = byte;
        }
        break;
      case State::kAfterFf:
        if (byte == kMark) {
          data[out++] = kMark;
          state_ = State::kData;
        } else {
          // 0xFF 0x00: the next byte came in error.
          state_ = State::kAfterMark;
        }
        break;
      case State::kAfterMark:
        ++errors_;
        // FF 00 41 comes out as BE.
        data[out++] = static_cast<uint8_t>(~byte);
        state_ = State::kData;
        break;
    }
  }
  return out;
}

}  // namespace bench
