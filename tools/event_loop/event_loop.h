// The one event loop both tools run on: sensor-bench's run (its lines,
// their connects, answer timeouts and reopens), its scan's waits for an
// answer, and the thread of sensor-sim's serving loop. One loop, so that a
// wait, a timer and a descriptor behave alike everywhere, and a thousand
// lines cost one wait (epoll: no descriptor number is too large for it).
//
// A turn waits until a watched descriptor is ready or the earliest timer is
// due, then calls the handlers of the ready descriptors, then those of the
// due timers, earliest first (timers of one time in the order they were
// set). A timer is never called before its time. Nothing blocks but that
// wait, and the wait has a longest length given by the caller, so that a
// caller looking at a stop flag between turns (Ctrl-C) sees it soon.
//
// Handlers may watch, change, unwatch, set and cancel anything, themselves
// included: a descriptor unwatched during a turn gets none of that turn's
// events left, a timer cancelled is not called, and a timer set for a time
// that has come is called in the same turn. An exception from a handler
// leaves through the turn; events of the turn not yet handled come again
// in the next one (the descriptors are level-triggered).
//
// One thread at a time: a loop is used by one thread, or by threads that
// all hold one lock, which RunOnce(longest, lock) lets go of for the wait
// alone, so that they are never held up by it.
#pragma once

#include <sys/epoll.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

namespace event_loop {

using Clock = std::chrono::steady_clock;

class Loop {
 public:
  // The descriptor's epoll events (EPOLLIN, EPOLLOUT, EPOLLHUP, EPOLLERR)
  // and the time the turn woke.
  using ReadyHandler =
      std::function<void(uint32_t events, Clock::time_point now)>;
  // The time the turn woke, at or after the timer's own.
  using TimerHandler = std::function<void(Clock::time_point now)>;
  // Names a timer that was set; 0 names none.
  using TimerId = uint64_t;
  // A turn that waits until something happens.
  static constexpr Clock::duration kForever = Clock::duration::max();

  // Throws std::system_error when the kernel gives no epoll set.
  Loop();
  ~Loop();

  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  // Calls `handler` when `fd` has one of `events` (hang-ups and errors
  // always). A descriptor already watched gets the new events and handler,
  // and so does one closed and opened again under its number. Throws
  // std::system_error when the kernel refuses the descriptor.
  void Watch(int fd, uint32_t events, ReadyHandler handler);
  // The events a watched descriptor is waited for. Throws
  // std::invalid_argument for a descriptor not watched, std::system_error
  // when the kernel refuses.
  void Change(int fd, uint32_t events);
  // No more calls for `fd`; nothing for a descriptor not watched. A
  // descriptor closed while watched still needs it (the kernel forgets it,
  // the loop does not).
  void Unwatch(int fd);

  // Calls `handler` once, in the first turn that wakes at or after `at`.
  TimerId At(Clock::time_point at, TimerHandler handler);
  // The timer is not called; nothing for one called or cancelled, or 0.
  void Cancel(TimerId timer);

  // One turn, its wait at most `longest`.
  void RunOnce(Clock::duration longest = kForever);
  // One turn by a thread holding `lock` (locked): let go of for the wait,
  // held again for the handlers.
  template <typename Lock>
  void RunOnce(Clock::duration longest, Lock& lock) {
    const int timeout = TimeoutMs(longest);
    lock.unlock();
    const int ready = Wait(timeout);
    lock.lock();
    Dispatch(ready);
  }
  // Turns until `done` is true, asked before each turn.
  void RunUntil(const std::function<bool()>& done,
                Clock::duration longest = kForever);

 private:
  // The wait of a turn in milliseconds (epoll's), -1 for no end.
  int TimeoutMs(Clock::duration longest) const;
  // Touches the epoll set and the event buffer only: nothing the other
  // operations use, so that a lock may be let go of around it.
  int Wait(int timeout_ms);
  void Dispatch(int ready);
  void FireTimers(Clock::time_point now);

  static constexpr size_t kEventsPerWait = 64;

  int epoll_fd_ = -1;
  std::array<epoll_event, kEventsPerWait> events_{};
  // Each Watch is a registration of its own (the epoll data), so that the
  // events of a descriptor unwatched, or watched anew, during a turn are
  // told apart from those of its next registration.
  uint64_t next_registration_ = 1;
  std::unordered_map<int, uint64_t> registration_of_;  // by descriptor
  std::unordered_map<uint64_t, std::shared_ptr<ReadyHandler>> watched_;
  TimerId next_timer_ = 1;
  // By time, then by the order they were set.
  std::map<std::pair<Clock::time_point, TimerId>, TimerHandler> timers_;
  std::unordered_map<TimerId, Clock::time_point> time_of_;
};

}  // namespace event_loop
