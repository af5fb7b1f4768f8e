/*
 * Works out when frames end on the wire; it neither waits nor sends. Request fixes a transaction's
 * start and each Answer builds on it, so Request must come first. Both move free_at_, which delays
 * the next request.
 */
#include "tools/sensor-sim/pace.h"

#include <algorithm>

namespace sensor_sim {

PaceClock::time_point AnswerArrives(const standin::LinkSettings& line,
                                    PaceClock::time_point request_start,
                                    size_t request_bytes, size_t answer_bytes,
                                    std::chrono::microseconds late) {
  return request_start + line.WireTime(request_bytes) + line.FrameSilence() +
         late + line.WireTime(answer_bytes);
}

PacedWire::PacedWire(const std::optional<standin::LinkSettings>& line)
    : line_(line) {}

std::chrono::microseconds PacedWire::WireTime(size_t bytes) const {
  return line_ ? line_->WireTime(bytes) : std::chrono::microseconds(0);
}

std::chrono::microseconds PacedWire::Silence() const {
  return line_ ? line_->FrameSilence() : std::chrono::microseconds(0);
}

PaceClock::time_point PacedWire::Request(PaceClock::time_point first_byte,
                                         size_t bytes) {
  // With free_at_ at 80 ms, a first byte at 50 ms starts at 80 ms.
  request_start_ = std::max(first_byte, free_at_);
  request_bytes_ = bytes;
  // Without this, the first answer part would be timed from the previous transaction's answer.
  answered_to_.reset();
  const PaceClock::time_point end = request_start_ + WireTime(bytes);
  free_at_ = end + Silence();
  return end;
}

PaceClock::time_point PacedWire::Answer(std::chrono::microseconds pause,
                                        size_t bytes) {
  PaceClock::time_point end;
  if (answered_to_) {
    // No frame silence between parts: one ending at 100 ms, a 20 ms pause and 10 ms of bytes give
    // 130 ms.
    end = *answered_to_ + pause + WireTime(bytes);
  } else if (line_) {
    end = AnswerArrives(*line_, request_start_, request_bytes_, bytes, pause);
  } else {
    end = request_start_ + pause;
  }
  answered_to_ = end;
  free_at_ = end + Silence();
  return end;
}

}  // namespace sensor_sim
