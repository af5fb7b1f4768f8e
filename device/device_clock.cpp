#include "device/device_clock.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace device_clock {
namespace {

class SystemClock final : public Clock {
 public:
  boost::posix_time::ptime LocalTime() const override {
    return boost::posix_time::second_clock::local_time();
  }
  std::chrono::steady_clock::time_point Monotonic() const override {
    return std::chrono::steady_clock::now();
  }
};

}  // namespace

const Clock& System() {
  static const SystemClock clock;
  return clock;
}

}  // namespace device_clock
