// The three rules of analog change reporting, each measured from the last
// report of the signal.
#pragma once

#include <cstdint>
#include <utility>

#include "host/smd_vdevice.h"

namespace change_report {

// The value moved by more than the fixed amount.
inline bool AbsoluteRuleFires(const SMDVDevice::BAOSetting& setting,
                              float value) {
  return value > setting.last_value + setting.absolute_delta ||
         value < setting.last_value - setting.absolute_delta;
}

// The value left the band of the given percentage around the last value.
// For a negative last value the two bounds change places, so that the band
// is never empty.
inline bool PercentRuleFires(const SMDVDevice::BAOSetting& setting,
                             float value) {
  const float last = setting.last_value;
  float upper = last * (setting.percent_delta + 100.0f) / 100.0f;
  float lower = last * (100.0f - setting.percent_delta) / 100.0f;
  if (last < 0.0f) std::swap(upper, lower);
  return value > upper || value < lower;
}

// More than the period has passed since the last report. Exact whole
// seconds: epoch times as floats would only move in steps of 128 s. A last
// report in the future means the clock was set back since: the report is
// due, rather than held back for as long as the clock stepped.
inline bool PeriodicRuleFires(const SMDVDevice::BAOSetting& setting,
                              std::int64_t now) {
  const std::int64_t elapsed =
      now - static_cast<std::int64_t>(setting.last_report_time);
  if (elapsed < 0) return true;
  return static_cast<double>(elapsed) >
         static_cast<double>(setting.period_minutes) * 60.0;
}

}  // namespace change_report
