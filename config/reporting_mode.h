// The reporting modes of appSetting "b_mode": which alarm configuration
// InitSetting reads and which alarm passes a round runs. The device keeps
// the mode as the int the settings give (any value is valid: one without a
// pass of its own runs only the two basic checks); these name its values.
#pragma once

namespace config {

enum ReportingMode : int {
  // The fixed signal table with threshold checks and change reports, and
  // the rows of the device's rule file. The default.
  kSignalTableMode = 1,
  // Five fixed ambient alarms whose levels and limits the host holds.
  kAmbientAlarmMode = 2,
  // The coded alarms "017010" to "017014" named in thresholdSetting.
  kCodedAlarmMode = 3,
  // No pass of its own: the two basic checks only (the bench's plain read).
  kBasicChecksMode = 4,
  // Threshold maps with hysteresis from thresholdSetting.
  kThresholdMapMode = 5,
};

inline constexpr int kDefaultReportingMode = kSignalTableMode;

}  // namespace config
