// The sensor's own settings keys, read leniently from appSetting: a key counts
// only when present and not null, and its text is converted the way each key
// has always been read, so a value without a number gives 0 for some keys and
// leaves others as they were.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "config/lenient_json.h"
#include "device/general_temp_humid.h"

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

}  // namespace

bool GeneralTempHumid::InitSetting(const Json::Value& settings) {
  using Reader = void (*)(GeneralTempHumid&, const char* text);
  struct SettingKey {
    const char* name;
    Reader read;
  };
  // In reading order. sscanf leaves its member alone when the text holds no
  // number; atoi and atof store 0.
  const SettingKey keys[] = {
      {"version",
       [](GeneralTempHumid& d, const char* s) { d.version_ = std::atoi(s); }},
      {"adjust",
       [](GeneralTempHumid& d, const char* s) {
         d.adjust_ = static_cast<float>(std::atof(s));
       }},
      {"signal_index",
       [](GeneralTempHumid& d, const char* s) {
         d.signal_index_ = TruncatedReal(s);
       }},
      {"a",
       [](GeneralTempHumid& d, const char* s) { std::sscanf(s, "%f", &d.a_); }},
      {"b",
       [](GeneralTempHumid& d, const char* s) { std::sscanf(s, "%f", &d.b_); }},
      {"ta", [](GeneralTempHumid& d,
                const char* s) { std::sscanf(s, "%f", &d.ta_); }},
      {"tb", [](GeneralTempHumid& d,
                const char* s) { std::sscanf(s, "%f", &d.tb_); }},
      {"sim",
       [](GeneralTempHumid& d, const char* s) { d.sim_ = std::atoi(s) != 0; }},
  };

  const Json::Value* app = lenient::UsableObject(settings, "appSetting");
  if (app != nullptr) {
    for (const SettingKey& key : keys) {
      if (const Json::Value* value = lenient::Present(*app, key.name)) {
        key.read(*this, lenient::Text(*value).c_str());
      }
    }
  }
  // The reading every simulated round publishes.
  if (app != nullptr && lenient::Present(*app, "sim") != nullptr && sim_) {
    data_.temperature = 24.5f;
    data_.humidity = 36.0f;
  }
  data_.data_id = DataId();
  std::printf("GeneralTempHumid signal_index:%d\n", signal_index_);
  return GeneralTempHumidBase::InitSetting(settings);
}
