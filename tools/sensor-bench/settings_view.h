// The few device settings the bench itself needs (which sensor version to
// emulate, which mode to show), read as leniently as the plug-in reads them.
#pragma once

#include <cstdlib>
#include <string>

#include <json/value.h>

namespace bench {

// atoi of the text of settings.appSetting.<key>, or `fallback` when it is
// absent, null, or has no text.
inline int AppSettingInt(const Json::Value& settings, const char* key,
                         int fallback) {
  if (!settings.isObject() || !settings["appSetting"].isObject()) {
    return fallback;
  }
  const Json::Value& value = settings["appSetting"][key];
  if (value.isNull() || value.isArray() || value.isObject()) return fallback;
  return std::atoi(value.asString().c_str());
}

}  // namespace bench
