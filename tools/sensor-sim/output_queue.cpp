/*
 * Holds outgoing bytes in two stages: later_ keeps timed answers in order, and due_ gathers bytes
 * ready for the descriptor, of which the first sent_ are gone. Add fills either stage, Release
 * moves ripe answers across, and Flush writes them. Release must run before Flush, which never
 * looks at later_. Throughout, held_ equals the unsent part of due_ plus each held answer's bytes
 * and kHoldCost.
 */
#include "tools/sensor-sim/output_queue.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace sensor_sim {

namespace {

// Storage kept for the next answers once all is sent; more is given back.
constexpr size_t kKeptCapacity = 4096;

}  // namespace

bool OutputQueue::Add(Clock::time_point now, Clock::time_point at,
                      std::string bytes) {
  const bool now_due = later_.empty() && at <= now;
  const size_t cost = bytes.size() + (now_due ? 0 : kHoldCost);
  if (held_ + cost > cap_) return false;
  held_ += cost;
  peak_ = std::max(peak_, held_);
  if (now_due) {
    Due(bytes, now);
    return true;
  }
  // Raising `at` to the last entry's time keeps later_ sorted, so Release and NextAt need only the
  // front.
  if (!later_.empty()) at = std::max(at, later_.back().at);
  later_.push_back({at, std::move(bytes)});
  return true;
}

void OutputQueue::Due(const std::string& bytes, Clock::time_point now) {
  if (!Unsent()) {
    due_.clear();
    sent_ = 0;
    waiting_since_ = now;
  }
  due_ += bytes;
}

void OutputQueue::Release(Clock::time_point now) {
  while (!later_.empty() && later_.front().at <= now) {
    // Only the holding cost ends here; the bytes still count until Flush sends them.
    held_ -= kHoldCost;
    Due(later_.front().bytes, now);
    later_.pop_front();
  }
}

OutputQueue::Sent OutputQueue::Flush(int fd, bool socket,
                                     Clock::time_point now) {
  while (Unsent()) {
    const char* from = due_.data() + sent_;
    const size_t length = due_.size() - sent_;
    const ssize_t n = socket ? ::send(fd, from, length, MSG_NOSIGNAL)
                             : ::write(fd, from, length);
    if (n > 0) {
      sent_ += static_cast<size_t>(n);
      held_ -= static_cast<size_t>(n);
      waiting_since_ = now;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // What was sent goes, so that a slow reader's bytes do not pile up.
      if (sent_ >= cap_) {
        due_.erase(0, sent_);
        sent_ = 0;
      }
      return Sent::kBlocked;
    } else {
      return Sent::kFailed;
    }
  }
  due_.clear();
  sent_ = 0;
  // clear() keeps the capacity, so a large buffer is swapped away.
  if (due_.capacity() > kKeptCapacity) std::string().swap(due_);
  return Sent::kAll;
}

void OutputQueue::Clear() {
  std::deque<Held>().swap(later_);
  std::string().swap(due_);
  sent_ = 0;
  held_ = 0;
}

OutputQueue::Clock::time_point OutputQueue::NextAt() const {
  return later_.empty() ? Clock::time_point::max() : later_.front().at;
}

}  // namespace sensor_sim
