// The record layer's settings: the reporting mode and the alarm
// configuration it selects (a rule file, coded alarms or threshold maps),
// then the host's Modbus settings. Apart from the rounds, which never read
// them.
#include <optional>
#include <string>

#include <boost/lexical_cast.hpp>

#include "config/app_settings.h"
#include "config/threshold_settings.h"
#include "device/diagnostic_texts.h"
#include "device/general_temp_humid_data.h"
#include "device/uni_data_device.h"
#include "host/sp_modbus.h"

namespace texts = diagnostic_texts;
using diagnostics::Flush;

// Settings: the reporting mode and the alarm configuration it selects, then
// the host's Modbus settings.
template <typename Data, typename Protocol, int TypeId>
bool UniDataDevice<Data, Protocol, TypeId>::InitSetting(
    const Json::Value& settings) {
  data_.data_id = this->DataId();
  if (const std::optional<int> mode = config::ReadReportingMode(settings)) {
    b_mode_ = *mode;
    Say(texts::kInitSetting + std::to_string(data_.data_id) +
            texts::kReportingMode + std::to_string(b_mode_) + "\n",
        Flush::kNow);
  }

  // The tables are read afresh: what rounds resolved from them goes with
  // them, also when a table keeps its size.
  rule_walk_shape_ = RuleWalkShape{};
  threshold_walks_.reset();
  switch (b_mode_) {
    case config::kSignalTableMode:
      ReadRuleFile();
      break;
    case config::kCodedAlarmMode:
      ReadCodedAlarms(settings);
      break;
    case config::kThresholdMapMode:
      config::ReadThresholdMaps(
          settings,
          [this](config::ThresholdKind kind) -> config::ThresholdMap& {
            return ThresholdMapOf(kind);
          });
      break;
    default:
      break;
  }
  return Protocol::InitSetting(settings);
}

// A file named after the data id beats one named after the model; the rows
// read before an error of the INI reader stay, as the reader left them.
template <typename Data, typename Protocol, int TypeId>
void UniDataDevice<Data, Protocol, TypeId>::ReadRuleFile() {
  const std::string id = boost::lexical_cast<std::string>(this->DataId());
  const std::string& model = this->DeviceType();
  const std::string name = config::FindRuleFile(id, model);
  if (name.empty()) {
    Say(texts::kRuleFileDataId + id + texts::kRuleFileModel + model +
            texts::kRuleFileNotFound + "\n",
        Flush::kNow);
  }
  Say(texts::kRuleFileName + name + "\n", Flush::kNow);
  if (name.empty()) return;

  if (!config::IsYamlRuleFile(name)) config::ReadAiRows(name, ai_rule_map_);

  Say(texts::kRuleRows + id + "\n", Flush::kNow);
  for (const auto& [key, signal] : ai_rule_map_) {
    Say(texts::kRuleRowKey + key + texts::kRuleRowSignalId + signal.first +
            texts::kRuleRowSignalName + signal.second + "\n",
        Flush::kNow);
  }
}

// The codes read before an error of the JSON library stay, as the host may
// still run a device whose settings failed.
template <typename Data, typename Protocol, int TypeId>
void UniDataDevice<Data, Protocol, TypeId>::ReadCodedAlarms(
    const Json::Value& settings) {
  config::CodedAlarms alarms;
  const auto keep = [this, &alarms] {
    for (const auto& [code, alarm] : alarms) {
      if (alarm.signal_name) signal_name_map_[code] = *alarm.signal_name;
      if (!alarm.identifier.empty()) alarm_id_map_[code] = alarm.identifier;
    }
  };
  try {
    config::ReadCodedAlarms(settings, this->DataId(), this->alarm_level_map_,
                            this->alarm_limit_map_, alarms, *diagnostics_);
  } catch (...) {
    keep();
    throw;
  }
  keep();
}

// Instantiated for the one device type, as the rest of the record layer
// (uni_data_device.cpp).
template bool UniDataDevice<GeneralTempHumid_Data_t, SPModbus,
                            5185>::InitSetting(const Json::Value& settings);
