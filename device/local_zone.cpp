#include "device/local_zone.h"

#include <exception>

#include <boost/date_time/c_time.hpp>
#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace {

using boost::posix_time::ptime;

const ptime& Epoch() {
  static const ptime epoch(boost::gregorian::date(1970, 1, 1));
  return epoch;
}

// The local time as the system's clock stamps it: localtime_r's fields.
ptime FromFields(const std::tm& local) {
  return ptime(
      boost::gregorian::date(static_cast<unsigned short>(local.tm_year + 1900),
                             static_cast<unsigned short>(local.tm_mon + 1),
                             static_cast<unsigned short>(local.tm_mday)),
      boost::posix_time::time_duration(local.tm_hour, local.tm_min,
                                       local.tm_sec));
}

// The local fields of `utc` and its UTC offset; false when localtime_r
// fails or its fields are not UTC plus the offset (a zone that counts leap
// seconds).
bool OffsetAt(std::int64_t utc, std::int64_t& offset) {
  const std::time_t instant = static_cast<std::time_t>(utc);
  std::tm local{};
  if (localtime_r(&instant, &local) == nullptr) return false;
  offset = local.tm_gmtoff;
  try {
    return FromFields(local) ==
           Epoch() + boost::posix_time::seconds(utc + offset);
  } catch (const std::exception&) {
    return false;  // a date out of the calendar's range: converted alone
  }
}

}  // namespace

bool LocalZone::ResolveWindow(std::int64_t window_start) {
  window_start_ = window_start;
  window_known_ = true;
  std::int64_t first = 0;
  std::int64_t last = 0;
  offset_holds_ = OffsetAt(window_start, first) &&
                  OffsetAt(window_start + kWindowSeconds - 1, last) &&
                  first == last;
  offset_seconds_ = first;
  return offset_holds_;
}

ptime LocalZone::LocalOf(std::time_t utc) {
  const std::int64_t seconds = utc;
  std::int64_t start = seconds - seconds % kWindowSeconds;
  if (seconds % kWindowSeconds < 0) start -= kWindowSeconds;
  const bool holds = window_known_ && start == window_start_
                         ? offset_holds_
                         : ResolveWindow(start);
  if (holds) {
    return Epoch() + boost::posix_time::seconds(seconds + offset_seconds_);
  }
  std::tm local{};
  return FromFields(*boost::date_time::c_time::localtime(&utc, &local));
}
