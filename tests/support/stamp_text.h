// A record's packed stamp as "YYYY-MM-DD HH:MM:SS", for comparing stamps
// with the local time a test expects.
#pragma once

#include <cstdio>
#include <string>

#include "device/general_temp_humid_data.h"

inline std::string StampText(const GeneralTempHumid_Data_t& record) {
  const PackedTime stamp = record.update_time;
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u",
                unsigned{stamp.year}, unsigned{stamp.month},
                unsigned{stamp.day}, unsigned{stamp.hour},
                unsigned{stamp.minute}, unsigned{stamp.second});
  return text;
}
