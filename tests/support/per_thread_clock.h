// A device clock for rounds on one thread and value queries on others, each
// at an instant the test chooses: the rounds' thread reads the instant set
// for the round, and a thread that has chosen an instant of its own reads
// that one, so that each query's "now" is known to the thread that asks.
// Every read is safe from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "device/device_clock.h"

class PerThreadClock final : public device_clock::Clock {
 public:
  using Instant = std::chrono::steady_clock::time_point;

  // The monotonic instant of the rounds from now on; the wall clock reads
  // the same number of whole seconds past its start.
  void SetRoundInstant(Instant at) {
    round_ticks_.store(at.time_since_epoch().count(),
                       std::memory_order_relaxed);
  }

  // The instant that the calling thread reads from now on, whatever the
  // rounds' instant (one choice per thread, shared by every clock of this
  // kind).
  static void SetThisThreadsInstant(Instant at) { ThisThreadsInstant() = at; }

  std::chrono::steady_clock::time_point Monotonic() const override {
    if (const std::optional<Instant>& own = ThisThreadsInstant()) return *own;
    return Instant(
        Instant::duration(round_ticks_.load(std::memory_order_relaxed)));
  }

  boost::posix_time::ptime LocalTime() const override {
    return WallClockAt(Monotonic());
  }

  // The wall-clock time that goes with a monotonic instant.
  static boost::posix_time::ptime WallClockAt(Instant at) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch());
    return kWallClockStart + boost::posix_time::seconds(seconds.count());
  }

 private:
  static std::optional<Instant>& ThisThreadsInstant() {
    thread_local std::optional<Instant> instant;
    return instant;
  }

  inline static const boost::posix_time::ptime kWallClockStart{
      boost::gregorian::date(2024, 3, 5)};
  std::atomic<Instant::rep> round_ticks_{0};
};
