/*
 * Stamps wall-clock time through the C library's zone rules and takes monotonic time from
 * steady_clock.
 */
#include "device/device_clock.h"

#include <ctime>

#include "device/local_zone.h"

namespace device_clock {
namespace {

class SystemClock final : public Clock {
 public:
  boost::posix_time::ptime LocalTime() const override {
    return local_zone::LocalOf(std::time(nullptr));
  }
  std::chrono::steady_clock::time_point Monotonic() const override {
    return std::chrono::steady_clock::now();
  }
};

}  // namespace

const Clock& System() {
  // Built on the first call; concurrent first callers wait for it.
  static const SystemClock clock;
  return clock;
}

}  // namespace device_clock
