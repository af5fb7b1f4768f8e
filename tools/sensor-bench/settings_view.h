// The few device settings the bench itself needs (which sensor version to
// emulate, which mode to show), read as the plug-in reads them, except that
// a value InitSetting throws on gives the device's default: the bench still
// makes the device and shows the failure.
#pragma once

#include <cstdlib>

#include <json/value.h>

#include "config/app_setting_keys.h"
#include "config/app_settings.h"
#include "config/lenient_json.h"

namespace bench {

// atoi of the text of settings.appSetting.<key>, or `fallback` when it is
// absent, null, an array or an object.
inline int AppSettingInt(const Json::Value& settings, const char* key,
                         int fallback) {
  if (!settings.isObject()) return fallback;
  const Json::Value* app = lenient::UsableObject(settings, "appSetting");
  if (app == nullptr) return fallback;
  const Json::Value* value = lenient::Present(*app, key);
  if (value == nullptr || value->isArray() || value->isObject()) {
    return fallback;
  }
  return std::atoi(lenient::Text(*value).c_str());
}

// The sensor version; 1, the device's default, when not given.
inline int SensorVersion(const Json::Value& settings) {
  constexpr const config::AppSettingKey& key =
      config::AppSettingKeyOf(config::AppSetting::kVersion);
  static_assert(key.conversion == config::Conversion::kInteger,
                "AppSettingInt converts as the device does");
  return AppSettingInt(settings, key.name, 1);
}

// The reporting mode; 1, the device's default, when not given.
inline int ReportingMode(const Json::Value& settings) {
  try {
    return config::ReadReportingMode(settings).value_or(1);
  } catch (const Json::Exception&) {
    return 1;  // an array or an object
  }
}

}  // namespace bench
