/*
 * Holds a line's unsent requests, the front one possibly taken in part: `begun_` is the offset
 * into it, above 0 only while it is there.
 */
#include "tools/sensor-bench/line/request_queue.h"

namespace bench {

bool RequestQueue::Add(const uint8_t* data, size_t len,
                       Clock::duration patience, Clock::time_point now) {
  const bool begun = begun_ > 0;
  const size_t kept = begun ? requests_.front().size() - begun_ : 0;
  // Tested before anything changes. With a cap of 260, 200 bytes left of a begun request and a new
  // one of 61 are refused.
  if (kept + len > cap_) return false;
  // Bytes already waiting keep their clock: a newer request does not hide how long the line has
  // taken none.
  if (requests_.empty()) taken_at_ = now;
  // The requests not begun are a round's that is over.
  requests_.resize(begun ? 1 : 0);
  bytes_ = kept + len;
  requests_.emplace_back(reinterpret_cast<const char*>(data), len);
  patience_ = patience;
  return true;
}

RequestQueue::Sent RequestQueue::Flush(Line& line, Clock::time_point now) {
  while (!requests_.empty()) {
    const std::string& front = requests_.front();
    const size_t taken =
        line.WriteSome(reinterpret_cast<const uint8_t*>(front.data()) + begun_,
                       front.size() - begun_);
    if (taken == 0) return Sent::kBlocked;
    taken_at_ = now;
    begun_ += taken;
    bytes_ -= taken;
    if (begun_ == front.size()) {
      requests_.pop_front();
      begun_ = 0;
    }
  }
  return Sent::kAll;
}

void RequestQueue::Clear() {
  requests_.clear();
  begun_ = 0;
  bytes_ = 0;
}

RequestQueue::Clock::time_point RequestQueue::Deadline() const {
  return requests_.empty() ? Clock::time_point::max() : taken_at_ + patience_;
}

}  // namespace bench
