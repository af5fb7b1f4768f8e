// The few device settings the bench itself needs (which sensor version to
// emulate, which mode to show), read as the plug-in reads them, except that
// a value InitSetting throws on gives the device's default: the bench still
// makes the device and shows the failure.
#pragma once

#include <json/value.h>

#include "config/app_setting_keys.h"
#include "config/app_settings.h"
#include "config/lenient_json.h"
#include "config/reporting_mode.h"

namespace bench {

// The number settings.appSetting gives for `setting`, converted as the
// device converts it, or `fallback` when the key is absent, null, an array or
// an object, or its text leaves the device's value as it was.
inline double AppSettingNumber(const Json::Value& settings,
                               config::AppSetting setting, double fallback) {
  if (!settings.isObject()) return fallback;
  const Json::Value* app = lenient::UsableObject(settings, "appSetting");
  if (app == nullptr) return fallback;
  const config::AppSettingKey& key = config::AppSettingKeyOf(setting);
  const Json::Value* value = lenient::Present(*app, key.name);
  if (value == nullptr || value->isArray() || value->isObject()) {
    return fallback;
  }
  return config::ConvertedNumber(lenient::Text(*value).c_str(), key.conversion)
      .value_or(fallback);
}

// The sensor version; 1, the device's default, when not given.
inline int SensorVersion(const Json::Value& settings) {
  return static_cast<int>(
      AppSettingNumber(settings, config::AppSetting::kVersion, 1));
}

// Whether the device simulates its sensor: it then polls nothing and
// publishes a fixed reading on each RefreshStatus.
inline bool Simulated(const Json::Value& settings) {
  return AppSettingNumber(settings, config::AppSetting::kSim, 0) != 0;
}

// The reporting mode (config::ReportingMode); the device's default when
// not given.
inline int ReportingModeOf(const Json::Value& settings) {
  try {
    return config::ReadReportingMode(settings).value_or(
        config::kDefaultReportingMode);
  } catch (const Json::Exception&) {
    return config::kDefaultReportingMode;  // an array or an object
  }
}

}  // namespace bench
