#include "tools/event_loop/event_loop.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace event_loop {

namespace {

// A wait with no end as epoll takes it; any longer wait is cut to a day (a
// turn that then finds nothing costs nothing).
constexpr int kNoEnd = -1;
constexpr auto kLongestTimeout = std::chrono::hours(24);

[[noreturn]] void Fail(const char* what) {
  throw std::system_error(errno, std::system_category(), what);
}

}  // namespace

Loop::Loop() : epoll_fd_(::epoll_create1(EPOLL_CLOEXEC)) {
  if (epoll_fd_ < 0) Fail("cannot make an event loop");
}

Loop::~Loop() { ::close(epoll_fd_); }

void Loop::Watch(int fd, uint32_t events, ReadyHandler handler) {
  const uint64_t registration = next_registration_++;
  epoll_event event{};
  event.events = events;
  event.data.u64 = registration;
  const auto old = registration_of_.find(fd);
  if (old == registration_of_.end()) {
    if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event) != 0) {
      Fail("cannot watch a descriptor");
    }
  } else {
    // A descriptor closed since has left the epoll set: added anew.
    if (::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, fd, &event) != 0 &&
        (errno != ENOENT ||
         ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event) != 0)) {
      Fail("cannot watch a descriptor");
    }
    watched_.erase(old->second);
  }
  registration_of_[fd] = registration;
  watched_[registration] = std::make_shared<ReadyHandler>(std::move(handler));
}

void Loop::Change(int fd, uint32_t events) {
  const auto found = registration_of_.find(fd);
  if (found == registration_of_.end()) {
    throw std::invalid_argument("a descriptor not watched");
  }
  epoll_event event{};
  event.events = events;
  event.data.u64 = found->second;
  if (::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, fd, &event) != 0 &&
      (errno != ENOENT ||
       ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event) != 0)) {
    Fail("cannot watch a descriptor");
  }
}

void Loop::Unwatch(int fd) {
  const auto found = registration_of_.find(fd);
  if (found == registration_of_.end()) return;
  // Fails for a descriptor closed since, which has left the set already.
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
  watched_.erase(found->second);
  registration_of_.erase(found);
}

Loop::TimerId Loop::At(Clock::time_point at, TimerHandler handler) {
  const TimerId timer = next_timer_++;
  timers_.emplace(std::make_pair(at, timer), std::move(handler));
  time_of_.emplace(timer, at);
  return timer;
}

void Loop::Cancel(TimerId timer) {
  const auto found = time_of_.find(timer);
  if (found == time_of_.end()) return;
  timers_.erase(std::make_pair(found->second, timer));
  time_of_.erase(found);
}

void Loop::RunOnce(Clock::duration longest) {
  Dispatch(Wait(TimeoutMs(longest)));
}

void Loop::RunUntil(const std::function<bool()>& done,
                    Clock::duration longest) {
  while (!done()) RunOnce(longest);
}

int Loop::TimeoutMs(Clock::duration longest) const {
  Clock::duration wait = longest;
  if (!timers_.empty()) {
    wait = std::min(wait, timers_.begin()->first.first - Clock::now());
  }
  if (wait == kForever) return kNoEnd;
  if (wait <= Clock::duration::zero()) return 0;
  // Rounded up: a wait cut short would wake a turn before the timer's time.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(
                              std::min<Clock::duration>(wait, kLongestTimeout))
                              .count());
}

int Loop::Wait(int timeout_ms) {
  const int ready = ::epoll_wait(epoll_fd_, events_.data(),
                                 static_cast<int>(events_.size()), timeout_ms);
  return std::max(ready, 0);  // interrupted by a signal: a turn with nothing
}

void Loop::Dispatch(int ready) {
  const Clock::time_point now = Clock::now();
  for (int i = 0; i < ready; ++i) {
    const auto found = watched_.find(events_[i].data.u64);
    if (found == watched_.end()) continue;  // unwatched during this turn
    // The handler lives to its end even if it unwatches its descriptor.
    const std::shared_ptr<ReadyHandler> handler = found->second;
    (*handler)(events_[i].events, now);
  }
  FireTimers(now);
}

void Loop::FireTimers(Clock::time_point now) {
  while (!timers_.empty() && timers_.begin()->first.first <= now) {
    const auto first = timers_.begin();
    const TimerHandler handler = std::move(first->second);
    time_of_.erase(first->first.second);
    timers_.erase(first);
    handler(now);
  }
}

}  // namespace event_loop
