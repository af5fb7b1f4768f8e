// What a line has still to send of the requests written to it. A write
// never waits: the line takes what it has room for at once, and the rest
// goes when it is writable again, so that a peer that stops reading holds
// up its own line only, never the run loop and the other lines on it.
//
// Requests go whole and in order: one the line took in part is finished
// before the next, since a request cut short would garble the one after it
// (on the wire, and in a gateway's stream of them). One not begun when the
// next comes is dropped: a line runs one transaction at a time, so its
// round is over, and an answer to it would come in the next round as a late
// frame. So the queue holds the rest of one request and the newest one; its
// cap bounds it whatever its caller does.
//
// A line that takes none of the waiting bytes for the newest request's
// patience is stuck (Deadline), and its owner fails it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "tools/sensor-bench/line/line.h"
#include "tools/sensor-bench/line/write_all.h"

namespace bench {

class RequestQueue {
 public:
  using Clock = std::chrono::steady_clock;

  // The longest request on any line: a Modbus RTU frame (256 bytes) or a
  // Modbus TCP one (a 7-byte header and a 253-byte body).
  static constexpr size_t kLongestRequest = 260;

  enum class Sent {
    kAll,      // nothing is left to send
    kBlocked,  // the line takes no more for now: wait until it is writable
  };

  // How long the waiting bytes may go untaken: the request's answer timeout,
  // and at least kLongestWriteWait, so that a short timeout does not fail a
  // line the kernel empties a moment later.
  static constexpr Clock::duration PatienceFor(Clock::duration answer_timeout) {
    return std::max<Clock::duration>(answer_timeout, kLongestWriteWait);
  }

  // Holds at most what one request of each of `devices` needs.
  explicit RequestQueue(size_t devices)
      : cap_(std::max<size_t>(devices, 1) * kLongestRequest) {}

  // Queues a request behind the rest of a begun one, dropping one not
  // begun. False, nothing changed, when it would take the queue over its
  // cap.
  bool Add(const uint8_t* data, size_t len, Clock::duration patience,
           Clock::time_point now);
  // Gives the line what it takes now. Throws std::system_error, as the line
  // does, when the line is gone.
  Sent Flush(Line& line, Clock::time_point now);
  // Everything dropped: the line failed.
  void Clear();

  bool Unsent() const { return !requests_.empty(); }
  // Requests waiting, the begun one included.
  size_t requests() const { return requests_.size(); }
  size_t bytes() const { return bytes_; }
  // When the waiting bytes have gone untaken too long
  // (Clock::time_point::max(): nothing waits).
  Clock::time_point Deadline() const;

 private:
  size_t cap_;
  std::deque<std::string> requests_;
  size_t begun_ = 0;  // of the front request, taken by the line
  size_t bytes_ = 0;  // left to send, of all
  Clock::duration patience_{};
  Clock::time_point taken_at_{};  // the last bytes taken, or the first wait
};

}  // namespace bench
