// What one end of an emulated line has still to send: answers whose time
// has not come (a text sensor's second line, a paced or late answer), each
// held until the moment it is placed at, and bytes whose time has come
// that the kernel has not taken yet. Nothing in it blocks: what the kernel
// does not take waits for the next try.
//
// Its bytes count against a cap, each held answer with what holding it
// costs, so that a reader who reads nothing, or a master that asks faster
// than the answers go out, holds a bounded amount of memory; what it held
// is given back when it is cleared or destroyed.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>

namespace sensor_sim {

class OutputQueue {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Sent {
    kAll,      // nothing is left to send now
    kBlocked,  // the kernel takes no more for now
    kFailed,   // the descriptor failed: the line or the client is gone
  };

  explicit OutputQueue(size_t cap) : cap_(cap) {}

  // `bytes` to go out at `at`, or once what is held before them has (they
  // never overtake it): due at once when nothing is held and `at` is not
  // after `now`. False, and nothing added, when they would take the queue
  // over its cap.
  bool Add(Clock::time_point now, Clock::time_point at, std::string bytes);
  // The held answers whose time has come join the bytes to send.
  void Release(Clock::time_point now);
  // Sends what is due to `fd` (a socket, else a terminal or device) as far
  // as the kernel takes it.
  Sent Flush(int fd, bool socket, Clock::time_point now);
  // Everything dropped, its memory given back.
  void Clear();

  // Due bytes the kernel has not taken.
  bool Unsent() const { return sent_ < due_.size(); }
  // Since when due bytes have waited with none taken.
  Clock::time_point waiting_since() const { return waiting_since_; }
  // When the first held answer is due (Clock::time_point::max(): none).
  Clock::time_point NextAt() const;
  // What it holds now and held at most, by the cap's count.
  size_t held() const { return held_; }
  size_t peak() const { return peak_; }

 private:
  struct Held {
    Clock::time_point at;
    std::string bytes;
  };
  // What a held answer costs beyond its bytes.
  static constexpr size_t kHoldCost = sizeof(Held);

  void Due(const std::string& bytes, Clock::time_point now);

  size_t cap_;
  std::deque<Held> later_;
  std::string due_;
  size_t sent_ = 0;  // of due_, taken by the kernel
  size_t held_ = 0;
  size_t peak_ = 0;
  Clock::time_point waiting_since_{};
};

}  // namespace sensor_sim
