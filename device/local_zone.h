// The local time of system-clock instants, as localtime_r gives it, without
// converting every stamp: the zone's UTC offset is taken from localtime_r at
// both ends of an aligned window of the clock, and when the two agree every
// instant inside the window is UTC plus that offset. A window holding an
// offset change (a daylight-saving step, a new zone rule) converts each
// instant with localtime_r. Each device holds its own.
#pragma once

#include <cstdint>
#include <ctime>

#include <boost/date_time/posix_time/ptime.hpp>

class LocalZone {
 public:
  // Windows start at multiples of this many seconds since the epoch: every
  // offset change of the time-zone database falls on a quarter hour.
  static constexpr std::int64_t kWindowSeconds = std::int64_t{15} * 60;

  // The local date and time of `utc`, in whole seconds.
  boost::posix_time::ptime LocalOf(std::time_t utc);

 private:
  // Resolves the window that holds `utc`; false when its ends disagree.
  bool ResolveWindow(std::int64_t window_start);

  std::int64_t window_start_ = 0;
  std::int64_t offset_seconds_ = 0;
  bool window_known_ = false;  // window_start_ has been resolved
  bool offset_holds_ = false;  // ...and one offset holds all through it
};
