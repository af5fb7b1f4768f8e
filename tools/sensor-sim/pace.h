// The time a paced emulated line keeps, as a real line's wire would. A
// pseudo-terminal or a socket hands over a master's request whole the
// moment it is written; on the wire its bytes take their time at the baud
// rate, the 3.5-character silence ends it, and only then does the sensor's
// answer start, itself taking its bytes' time. Pacing holds each answer
// back until its last byte would have arrived.
//
// The wire is one half-duplex medium: a request that comes while an answer
// is still on it, or within the silence after it, goes out when it is free,
// so that back-to-back rounds take at least the wire time the bench states
// for them. The character time and the silence are the stand-in host's
// (standin::LinkSettings), the arithmetic that statement is made with.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include "host/stand_in/link_settings.h"

namespace sensor_sim {

using PaceClock = std::chrono::steady_clock;

// When the last byte of an answer arrives: the request's bytes from
// `request_start` (its first byte on the wire), the silence that ends it,
// the sensor's `late`ness, then the answer's own bytes.
PaceClock::time_point AnswerArrives(const standin::LinkSettings& line,
                                    PaceClock::time_point request_start,
                                    size_t request_bytes, size_t answer_bytes,
                                    std::chrono::microseconds late);

// The wire of one emulated line, transaction after transaction. Unpaced it
// takes no time, and answers still follow each other in their order.
class PacedWire {
 public:
  // `line`: the line's baud rate and framing; none for an unpaced line.
  explicit PacedWire(const std::optional<standin::LinkSettings>& line);

  // A request whose first byte arrived at `first_byte`, of `bytes` bytes:
  // when its last byte has passed. The wire is held for it and the silence
  // after it, whether anyone answers or not (another slave's request, a
  // broadcast).
  PaceClock::time_point Request(PaceClock::time_point first_byte, size_t bytes);
  // The next part of the answer to the latest request, `pause` after the
  // request's silence (its first part) or after the part before it (a text
  // sensor's next line): when its last byte arrives.
  PaceClock::time_point Answer(std::chrono::microseconds pause, size_t bytes);

 private:
  std::chrono::microseconds WireTime(size_t bytes) const;
  std::chrono::microseconds Silence() const;

  std::optional<standin::LinkSettings> line_;
  // When the wire is free for the next request: the silence after its
  // last frame has passed.
  PaceClock::time_point free_at_{};
  // The latest request, for its answer's first part.
  PaceClock::time_point request_start_{};
  size_t request_bytes_ = 0;
  // Where the answer's next part follows on: none before its first part.
  std::optional<PaceClock::time_point> answered_to_;
};

}  // namespace sensor_sim
