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

// One threshold map's keys in a mode-5 entry, in the order of ThresholdMaps.
struct ThresholdKeys {
  const char* limit_key;
  const char* recover_key;
  const char* level_key;
  const char* suffix;  // appended to the entry's ID to form the alarm id
  bool upper;          // the alarm rises at or above the limit, else below
};

inline constexpr ThresholdKeys kThresholdKeys[] = {
    {"UpValue", "UpReconverValue", "UpAlarmLevel", "001", true},
    {"Up2Value", "Up2ReconverValue", "Up2AlarmLevel", "002", true},
    {"LowValue", "LowReconverValue", "LowAlarmLevel", "003", false},
    {"Low2Value", "Low2ReconverValue", "Low2AlarmLevel", "004", false},
};

// Mode 3: per alarm code, its signal name and joined identifier text.
void ReadCodedAlarms(const Json::Value& settings, unsigned int data_id,
                     std::map<std::string, int>& alarm_levels,
                     std::map<std::string, float>& alarm_limits,
                     std::map<std::string, std::string>& alarm_ids,
                     std::map<std::string, std::string>& signal_names);

// Mode 5: empties the four maps and fills them from the settings.
void ReadThresholdMaps(const Json::Value& settings, const ThresholdMaps& maps);

}  // namespace config
