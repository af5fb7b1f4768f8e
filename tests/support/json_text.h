// Settings and other JSON written as text in the tests, parsed as the host
// parses them. A typo in a test's JSON throws std::invalid_argument with the
// parser's message, so the test fails at the typo.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include <json/reader.h>
#include <json/value.h>

inline Json::Value ParseJson(const std::string& text) {
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
    throw std::invalid_argument(text + ": " + errors);
  }
  return value;
}

namespace settings_json {

// The settings object {"appSetting": <app_setting>}; `app_setting` is any
// JSON text.
inline Json::Value WithAppSetting(const std::string& app_setting) {
  return ParseJson(R"({"appSetting":)" + app_setting + "}");
}

}  // namespace settings_json
