// The four threshold maps of a mode-5 entry and the keys that fill each one.
// The device evaluates its maps in the order of this table, the reader fills
// them from it, and `sensor-bench check` checks entries against it.
#pragma once

namespace config {

enum class ThresholdKind { kUp, kUp2, kLow, kLow2 };

struct ThresholdKeys {
  ThresholdKind kind;
  const char* limit_key;
  const char* recover_key;
  const char* level_key;
  const char* suffix;  // appended to the entry's ID to form the alarm id
  bool upper;          // the alarm rises at or above the limit, else below
};

// Upper limits first (up, up2), then lower ones (low, low2).
inline constexpr ThresholdKeys kThresholdKeys[] = {
    {ThresholdKind::kUp, "UpValue", "UpReconverValue", "UpAlarmLevel", "001",
     true},
    {ThresholdKind::kUp2, "Up2Value", "Up2ReconverValue", "Up2AlarmLevel",
     "002", true},
    {ThresholdKind::kLow, "LowValue", "LowReconverValue", "LowAlarmLevel",
     "003", false},
    {ThresholdKind::kLow2, "Low2Value", "Low2ReconverValue", "Low2AlarmLevel",
     "004", false},
};

}  // namespace config
