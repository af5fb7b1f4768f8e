// The `thresholdSetting` member of the settings: coded alarms (mode 3) and
// threshold maps with hysteresis (mode 5).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include <json/value.h>

#include "config/diagnostics.h"
#include "config/threshold_keys.h"
#include "config/threshold_rule.h"

namespace config {

// Mode 3: one alarm code's signal name (when the entry names one) and its
// joined identifier text "NMAlarmID;ID;SignalNumber;", empty until the
// entry has been read whole.
struct CodedAlarm {
  std::optional<std::string> signal_name;
  std::string identifier;
};

// Alarm code -> its entry.
using CodedAlarms = std::map<std::string, CodedAlarm>;

// Mode 3: reads the entries of thresholdSetting into `alarms`, code by code,
// writing its lines to `notes`. Each code also gets a row in the host's
// level and limit tables (level 0, limit 0 when the host has none), as the
// line that lists it shows them. Errors of the JSON library reach the
// caller, with the codes read before the error kept.
void ReadCodedAlarms(const Json::Value& settings, unsigned int data_id,
                     std::map<std::string, int>& host_levels,
                     std::map<std::string, float>& host_limits,
                     CodedAlarms& alarms, diagnostics::Sink& notes);

// Mode 5: fills the threshold map of each kind, which `map_of` names, from
// the entries of thresholdSetting, after emptying all four.
void ReadThresholdMaps(
    const Json::Value& settings,
    const std::function<ThresholdMap&(ThresholdKind)>& map_of);

}  // namespace config
