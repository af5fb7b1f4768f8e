// The host's 7-byte calendar time, as stamped into published records.
#pragma once

#include <cstdint>

#include <boost/date_time/posix_time/ptime.hpp>

#include "host/host_api.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "records are published as little-endian raw bytes");

#pragma pack(push, 1)
struct PackedTime {
  uint16_t year;  // the full year
  uint8_t month;  // 1 to 12
  uint8_t day;
  uint8_t hour;  // 0 to 23
  uint8_t minute;
  uint8_t second;
};
#pragma pack(pop)

static_assert(sizeof(PackedTime) == 7, "PackedTime is 7 bytes on the wire");

// Packs a local time into its 7-byte form.
HOST_API PackedTime get_ttime(const boost::posix_time::ptime& time);
