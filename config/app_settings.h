// Reading the sensor's keys of `appSetting`, leniently: a key counts only
// when present and not null, and its text is converted as the key table
// says. Nothing is ever reported as wrong.
#pragma once

#include <cstddef>
#include <optional>

#include <json/value.h>

#include "config/app_setting_keys.h"

namespace config {

// The sensor's settings, written in place key by key, so that the keys read
// before an error of the JSON library keep their new values.
struct SensorSettingFields {
  int& version;
  float& adjust;
  int& signal_index;
  float& a;
  float& b;
  float& ta;
  float& tb;
  bool& sim;
};

// Reads the sensor's keys of settings.appSetting into `fields`. True when
// `sim` was given (present and not null).
bool ReadSensorSettings(const Json::Value& settings,
                        const SensorSettingFields& fields);

// The number a key's text gives under `conversion`, as the device stores it;
// nothing when the text leaves the key's value as it was.
std::optional<double> ConvertedNumber(const char* text, Conversion conversion);

// How many characters of `text` that conversion reads: leading blanks and
// the number it takes, 0 when it takes none. Text past them is ignored.
size_t ConsumedLength(const char* text, Conversion conversion);

// The reporting mode `b_mode` of settings.appSetting, when given.
std::optional<int> ReadReportingMode(const Json::Value& settings);

}  // namespace config
