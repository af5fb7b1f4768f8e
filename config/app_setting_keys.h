// The keys of the sensor's `appSetting` object: how each key's text is
// converted and what a text without a number means. The device reads its
// settings through this table and `sensor-bench check` warns from it.
#pragma once

namespace config {

// How a key's text becomes a number, as each key has always been read.
enum class Conversion {
  kInteger,        // atoi, clamped to the int range: no number gives 0
  kReal,           // atof: a text without a number gives 0
  kTruncatedReal,  // atof truncated toward zero, clamped to the int range
  kScannedFloat,   // sscanf "%f": no finite number keeps the value
};

enum class AppSetting {
  kVersion,
  kAdjust,
  kSignalIndex,
  kA,
  kB,
  kTa,
  kTb,
  kSim,
  kBMode,
};

struct AppSettingKey {
  AppSetting setting;
  const char* name;
  Conversion conversion;
  // What the device does with a value whose text converts to 0 or nothing.
  const char* when_lost;
};

// In reading order: the sensor's keys, then the reporting mode, which the
// record layer reads after them.
inline constexpr AppSettingKey kAppSettingKeys[] = {
    {AppSetting::kVersion, "version", Conversion::kInteger,
     "version 0 sends no poll request"},
    {AppSetting::kAdjust, "adjust", Conversion::kReal,
     "the temperature offset becomes 0"},
    {AppSetting::kSignalIndex, "signal_index", Conversion::kTruncatedReal,
     "identifier set 0 is used"},
    {AppSetting::kA, "a", Conversion::kScannedFloat,
     "the humidity gain keeps its default"},
    {AppSetting::kB, "b", Conversion::kScannedFloat,
     "the humidity offset keeps its default"},
    {AppSetting::kTa, "ta", Conversion::kScannedFloat,
     "the temperature gain keeps its default"},
    {AppSetting::kTb, "tb", Conversion::kScannedFloat,
     "the temperature offset keeps its default"},
    {AppSetting::kSim, "sim", Conversion::kInteger, "simulation stays off"},
    {AppSetting::kBMode, "b_mode", Conversion::kInteger,
     "mode 0 runs only the two basic checks"},
};

// The row of `setting`.
inline constexpr const AppSettingKey& AppSettingKeyOf(AppSetting setting) {
  for (const AppSettingKey& key : kAppSettingKeys) {
    if (key.setting == setting) return key;
  }
  return kAppSettingKeys[0];  // unreachable: every setting has a row
}

}  // namespace config
