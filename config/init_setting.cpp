// The record layer's part of reading the settings: the reporting mode and the
// alarm configuration it selects, then the host's Modbus settings.
#include <cstdlib>
#include <iostream>

#include "config/lenient_json.h"
#include "config/rule_file.h"
#include "config/threshold_settings.h"
#include "device/general_temp_humid.h"

// Settles the reporting mode first, because it selects which alarm configuration is loaded, then
// passes the same settings to the protocol layer, whose result is returned; an exception on the
// way skips that last step.
template <typename Data, typename Protocol, int TypeId>
bool UniDataDevice<Data, Protocol, TypeId>::InitSetting(
    const Json::Value& settings) {
  data_.data_id = this->DataId();
  if (const Json::Value* app = lenient::UsableObject(settings, "appSetting")) {
    if (const Json::Value* mode = lenient::Present(*app, "b_mode")) {
      b_mode_ = std::atoi(lenient::Text(*mode).c_str());
      std::cout << "InitSetting " << data_.data_id << " b_mode_:" << b_mode_
                << std::endl;
    }
  }

  // Runs even when b_mode is absent or null, on the mode the device already holds. Text such as
  // "abc" converts to 0 and loads no alarm configuration.
  switch (b_mode_) {
    case 1:
      config::ReadRuleFile(this->DataId(), this->DeviceType(), ai_rule_map_);
      break;
    case 3:
      config::ReadCodedAlarms(settings, this->DataId(), this->alarm_level_map_,
                              this->alarm_limit_map_, alarm_id_map_,
                              signal_name_map_);
      break;
    case 5:
      config::ReadThresholdMaps(settings, ThresholdMaps());
      break;
    default:
      break;
  }
  return Protocol::InitSetting(settings);
}

// The template's body is in this source file, so callers elsewhere link against this explicit
// instantiation.
template bool GeneralTempHumidBase::InitSetting(const Json::Value&);
