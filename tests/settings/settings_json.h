// Device settings written as JSON text in the tests.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include <json/reader.h>
#include <json/value.h>

namespace settings_json {

// The settings object {"appSetting": <app_setting>}; `app_setting` is any
// JSON text. Throws std::invalid_argument on a typo in a test.
inline Json::Value WithAppSetting(const std::string& app_setting) {
  const std::string text = R"({"appSetting":)" + app_setting + "}";
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value settings;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &settings,
                     &errors)) {
    throw std::invalid_argument(text + ": " + errors);
  }
  return settings;
}

}  // namespace settings_json
