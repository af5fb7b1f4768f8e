// One threshold with its recovery value (hysteresis), as loaded from the
// threshold settings and evaluated after every reading.
#pragma once

#include <map>
#include <string>

struct threshold_rule {
  std::string alarm_id;
  float threshold_value = 0.0f;  // the alarm rises here
  float recover_value = 0.0f;    // a raised alarm clears here
  bool active = false;           // the alarm is currently raised
  int alarm_level = 0;
};

namespace config {

// Signal name ("温度", "湿度") -> its rule in one threshold map.
using ThresholdMap = std::map<std::string, threshold_rule>;

}  // namespace config
