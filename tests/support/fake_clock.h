// A device clock that moves only when the test moves it: both clocks move
// together as time passes, and the wall clock alone when the system time is
// set.
#pragma once

#include <chrono>
#include <ctime>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "device/device_clock.h"
#include "device/local_zone.h"

class FakeClock final : public device_clock::Clock {
 public:
  boost::posix_time::ptime LocalTime() const override { return local_; }
  std::chrono::steady_clock::time_point Monotonic() const override {
    return monotonic_;
  }

  // Time passes: both clocks move on; the wall clock in whole seconds, as
  // it is read.
  void Pass(std::chrono::milliseconds elapsed) {
    const auto before = std::chrono::duration_cast<std::chrono::seconds>(
        monotonic_.time_since_epoch());
    monotonic_ += elapsed;
    const auto after = std::chrono::duration_cast<std::chrono::seconds>(
        monotonic_.time_since_epoch());
    local_ += boost::posix_time::seconds((after - before).count());
  }
  // The system time is set: only the wall clock jumps.
  void SetWallClockBy(std::chrono::seconds step) {
    local_ += boost::posix_time::seconds(step.count());
  }

 private:
  boost::posix_time::ptime local_{
      boost::posix_time::time_from_string("2024-03-05 07:04:09")};
  std::chrono::steady_clock::time_point monotonic_{std::chrono::hours(1000)};
};

// The system's wall clock at an instant the test chooses (seconds since the
// epoch, UTC), turned into local time by the device as the system clock is,
// and a monotonic clock that moves with it.
class FakeSystemClock final : public device_clock::Clock {
 public:
  explicit FakeSystemClock(std::time_t utc) : utc_(utc) {}

  boost::posix_time::ptime LocalTime() const override {
    return local_zone::LocalOf(utc_);
  }
  std::chrono::steady_clock::time_point Monotonic() const override {
    return std::chrono::steady_clock::time_point(std::chrono::seconds(utc_));
  }

  void Pass(std::chrono::seconds elapsed) { utc_ += elapsed.count(); }

 private:
  std::time_t utc_;
};
