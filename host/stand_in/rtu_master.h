// The Modbus-RTU master of one device: the one request in flight, the
// answer bytes gathered for it, and what went wrong on the line.
//
// An answer is taken only when its slave address, function, byte count and
// CRC all match the request in flight. Bytes that cannot start such an
// answer are dropped (garbled or foreign frames); bytes that arrive while no
// request is in flight, its timeout included, are late and dropped. Sending
// a request first discards whatever was still buffered, so a late answer is
// never taken for the next request's.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "host/stand_in/rtu_frame.h"

namespace standin {

struct RtuCounters {
  unsigned int requests = 0;
  unsigned int answers = 0;
  unsigned int exceptions = 0;
  unsigned int timeouts = 0;
  unsigned int bad_frames = 0;   // garbled, foreign, short, cut by silence
  unsigned int late_frames = 0;  // arrived with no request in flight
};

// A frame that matched the request in flight.
struct RtuAnswer {
  uint8_t function = 0;
  bool exception = false;
  uint8_t exception_code = 0;
  std::vector<uint16_t> registers;
};

class RtuMaster {
 public:
  using Clock = std::chrono::steady_clock;

  RtuMaster();

  // Timing of the line; a zero silence never cuts a partial frame (replay,
  // where chunks carry no arrival times).
  void SetTiming(std::chrono::milliseconds answer_timeout,
                 std::chrono::microseconds frame_silence);
  // Where the time comes from (tests step it by hand).
  void SetClock(std::function<Clock::time_point()> clock);

  // Starts a request and returns its frame. Buffered input is discarded.
  rtu::Bytes Request(uint8_t slave, uint8_t function, uint16_t start,
                     uint16_t count);
  // Adds received bytes. A request whose timeout has passed is given up
  // first; a partial frame followed by a long enough silence is dropped.
  void Receive(const uint8_t* data, size_t len);
  // The next answer to the request in flight among the buffered bytes, if
  // complete. Taking it ends the request.
  std::optional<RtuAnswer> NextAnswer();

  bool InFlight() const { return in_flight_; }
  // Gives the request up when its timeout has passed; true if it did.
  bool ExpireIfDue();
  // Ends the request without counting a timeout (the round ended otherwise).
  void Cancel();
  // When the request in flight times out.
  Clock::time_point Deadline() const { return deadline_; }
  const RtuCounters& counters() const { return counters_; }

 private:
  enum class Match { kNone, kPrefix, kComplete };
  Match MatchAt(size_t offset, size_t& length) const;
  void DropFront(size_t count);

  std::function<Clock::time_point()> clock_;
  std::chrono::milliseconds answer_timeout_{1000};
  std::chrono::microseconds frame_silence_{0};

  bool in_flight_ = false;
  uint8_t slave_ = 0;
  uint8_t function_ = 0;
  uint16_t count_ = 0;
  Clock::time_point deadline_{};

  rtu::Bytes buffer_;
  Clock::time_point last_byte_{};
  bool dropping_ = false;  // a dropped run is counted once
  RtuCounters counters_;
};

}  // namespace standin
