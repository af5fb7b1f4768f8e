// The local time of system-clock instants in the process's zone, exactly as
// localtime_r gives it at the moment of the call: a host that switches the
// zone (TZ and tzset, or a new /etc/localtime and tzset) gets the new zone
// from the next stamp on, and every offset change of a zone rule, wherever
// it falls, is stamped as the C library counts it.
#pragma once

#include <ctime>

#include <boost/date_time/posix_time/ptime.hpp>

namespace local_zone {

// The local date and time of `utc`, in whole seconds. Throws
// std::runtime_error when the C library cannot convert it.
boost::posix_time::ptime LocalOf(std::time_t utc);

}  // namespace local_zone
