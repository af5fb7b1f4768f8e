// The `thresholdSetting` member of the settings: coded alarms (mode 3) and
// threshold maps with hysteresis (mode 5).
#pragma once

#include <array>
#include <map>
#include <string>

#include <json/value.h>

#include "device/threshold_rule.h"

namespace config {

using ThresholdMap = std::map<std::string, threshold_rule>;

// The four maps in their fixed order: up, up2, low, low2.
using ThresholdMaps = std::array<ThresholdMap*, 4>;

// Mode 3: per alarm code, its signal name and joined identifier text.
void ReadCodedAlarms(const Json::Value& settings, unsigned int data_id,
                     std::map<std::string, int>& alarm_levels,
                     std::map<std::string, float>& alarm_limits,
                     std::map<std::string, std::string>& alarm_ids,
                     std::map<std::string, std::string>& signal_names);

// Mode 5: empties the four maps and fills them from the settings.
void ReadThresholdMaps(const Json::Value& settings, const ThresholdMaps& maps);

}  // namespace config
