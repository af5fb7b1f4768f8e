#include "config/app_settings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <type_traits>

#include "config/app_setting_keys.h"
#include "config/lenient_json.h"

namespace config {
namespace {

// atof truncated toward zero; values past the integer range stop at its ends
// and text that is not a number gives 0, instead of an undefined conversion.
int TruncatedReal(const char* text) {
  const double value = std::atof(text);
  if (std::isnan(value)) return 0;
  if (value <= std::numeric_limits<int>::min()) {
    return std::numeric_limits<int>::min();
  }
  if (value >= std::numeric_limits<int>::max()) {
    return std::numeric_limits<int>::max();
  }
  return static_cast<int>(value);
}

// atoi's reading (leading blanks, a sign, the digits that follow), with a
// value past the integer range stopped at its ends, so that a setting means
// the same on every platform instead of wrapping.
int ClampedInteger(const char* text) {
  const long long value = std::strtoll(text, nullptr, 10);
  return static_cast<int>(std::clamp<long long>(
      value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

std::optional<double> ConvertedNumber(const char* text, Conversion conversion) {
  switch (conversion) {
    case Conversion::kInteger:
      return ClampedInteger(text);
    case Conversion::kReal:
      return std::atof(text);
    case Conversion::kTruncatedReal:
      return TruncatedReal(text);
    case Conversion::kScannedFloat: {
      // No number, or one that is not finite ("nan", "-inf"): the key keeps
      // its value, as a gain or offset of NaN would poison every reading.
      float value = 0.0f;
      if (std::sscanf(text, "%f", &value) == 1 && std::isfinite(value)) {
        return value;
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

size_t ConsumedLength(const char* text, Conversion conversion) {
  char* end = nullptr;
  switch (conversion) {
    case Conversion::kInteger:
      std::strtoll(text, &end, 10);
      break;
    case Conversion::kReal:
    case Conversion::kTruncatedReal:
      std::strtod(text, &end);
      break;
    case Conversion::kScannedFloat: {
      float value = 0.0f;
      int read = 0;
      return std::sscanf(text, "%f%n", &value, &read) == 1
                 ? static_cast<size_t>(read)
                 : 0;
    }
  }
  return end == nullptr ? 0 : static_cast<size_t>(end - text);
}

namespace {

// Stores the key's number, converted as the device has always stored it.
template <typename Field>
void Convert(const char* text, Conversion conversion, Field& into) {
  const std::optional<double> number = ConvertedNumber(text, conversion);
  if (!number) return;
  if constexpr (std::is_same_v<Field, bool>) {
    into = *number != 0;
  } else {
    into = static_cast<Field>(*number);
  }
}

void Store(const SensorSettingFields& fields, const AppSettingKey& key,
           const char* text) {
  switch (key.setting) {
    case AppSetting::kVersion:
      return Convert(text, key.conversion, fields.version);
    case AppSetting::kAdjust:
      return Convert(text, key.conversion, fields.adjust);
    case AppSetting::kSignalIndex:
      return Convert(text, key.conversion, fields.signal_index);
    case AppSetting::kA:
      return Convert(text, key.conversion, fields.a);
    case AppSetting::kB:
      return Convert(text, key.conversion, fields.b);
    case AppSetting::kTa:
      return Convert(text, key.conversion, fields.ta);
    case AppSetting::kTb:
      return Convert(text, key.conversion, fields.tb);
    case AppSetting::kSim:
      return Convert(text, key.conversion, fields.sim);
    case AppSetting::kBMode:
      return;  // the record layer's key
  }
}

}  // namespace

bool ReadSensorSettings(const Json::Value& settings,
                        const SensorSettingFields& fields) {
  const Json::Value* app = lenient::UsableObject(settings, "appSetting");
  if (app == nullptr) return false;
  bool sim_given = false;
  for (const AppSettingKey& key : kAppSettingKeys) {
    if (key.setting == AppSetting::kBMode) continue;
    if (const Json::Value* value = lenient::Present(*app, key.name)) {
      Store(fields, key, lenient::Text(*value).c_str());
      sim_given = sim_given || key.setting == AppSetting::kSim;
    }
  }
  return sim_given;
}

std::optional<int> ReadReportingMode(const Json::Value& settings) {
  const Json::Value* app = lenient::UsableObject(settings, "appSetting");
  if (app == nullptr) return std::nullopt;
  const AppSettingKey& key = AppSettingKeyOf(AppSetting::kBMode);
  const Json::Value* mode = lenient::Present(*app, key.name);
  if (mode == nullptr) return std::nullopt;
  int value = 0;
  Convert(lenient::Text(*mode).c_str(), key.conversion, value);
  return value;
}

}  // namespace config
