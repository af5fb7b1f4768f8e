// The clocks a device reads: the local wall-clock time that stamps its
// record, and a monotonic clock. Every device holds one; tests hand theirs
// a clock they move themselves.
#pragma once

#include <chrono>

#include <boost/date_time/posix_time/ptime.hpp>

namespace device_clock {

class Clock {
 public:
  virtual ~Clock() = default;
  // Local wall-clock time in whole seconds, as the record is stamped. It
  // jumps when the system time is set or the process's zone changes.
  virtual boost::posix_time::ptime LocalTime() const = 0;
  // A clock that never jumps and never runs back.
  virtual std::chrono::steady_clock::time_point Monotonic() const = 0;
};

// The system's clocks: the default of every device. Stateless, so one
// object serves every device and thread.
const Clock& System();

}  // namespace device_clock
