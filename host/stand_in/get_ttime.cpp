#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "host/packed_time.h"

PackedTime get_ttime(const boost::posix_time::ptime& time) {
  PackedTime packed{};
  if (time.is_special()) return packed;
  const auto date = time.date();
  const auto clock = time.time_of_day();
  packed.year = static_cast<uint16_t>(date.year());
  packed.month = static_cast<uint8_t>(date.month());
  packed.day = static_cast<uint8_t>(date.day());
  packed.hour = static_cast<uint8_t>(clock.hours());
  packed.minute = static_cast<uint8_t>(clock.minutes());
  packed.second = static_cast<uint8_t>(clock.seconds());
  return packed;
}
