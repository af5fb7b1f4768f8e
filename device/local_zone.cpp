#include "device/local_zone.h"

#include <boost/date_time/c_time.hpp>
#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace local_zone {

// Each stamp asks the C library afresh. A cached UTC offset cannot see a
// zone change the C library has taken in (nothing it exposes tells every
// new rule apart from the old one), nor prove that no offset change falls
// between two instants it has converted.
boost::posix_time::ptime LocalOf(std::time_t utc) {
  std::tm fields{};
  const std::tm& local = *boost::date_time::c_time::localtime(&utc, &fields);
  return boost::posix_time::ptime(
      boost::gregorian::date(static_cast<unsigned short>(local.tm_year + 1900),
                             static_cast<unsigned short>(local.tm_mon + 1),
                             static_cast<unsigned short>(local.tm_mday)),
      boost::posix_time::time_duration(local.tm_hour, local.tm_min,
                                       local.tm_sec));
}

}  // namespace local_zone
