// The fixed texts of the device's informational lines, which hosts and
// integrators read on the device's diagnostics channel.
#pragma once

namespace diagnostic_texts {

// Acquisition.
inline constexpr char kProcessPayload[] = "process_payload version:";
inline constexpr char kTextLine[] = "now we get string ";
inline constexpr char kTemperatureSign[] = "match temp?";
inline constexpr char kNoTemperature[] = "no match temp?";

// Settings.
inline constexpr char kSignalIndex[] = "GeneralTempHumid signal_index:";
inline constexpr char kInitSetting[] = "InitSetting ";
inline constexpr char kReportingMode[] = " b_mode_:";
inline constexpr char kRuleFileDataId[] = "data_id:";
inline constexpr char kRuleFileModel[] = " model:";
inline constexpr char kRuleFileNotFound[] = " b ini not found";
inline constexpr char kRuleFileName[] = "parse ini/yaml filename:";
inline constexpr char kRuleRows[] = "AI ";
inline constexpr char kRuleRowKey[] = "first:";
inline constexpr char kRuleRowSignalId[] = " second:";
inline constexpr char kRuleRowSignalName[] = " name:";

// Round.
inline constexpr char kAlarmPassMode[] = "General Temp Humid b_mode:";
inline constexpr char kPendingRules[] = "rvSize is ";

}  // namespace diagnostic_texts
