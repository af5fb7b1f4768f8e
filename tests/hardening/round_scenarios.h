// Devices configured for every reporting mode and driven through every
// acquisition path, so that each round makes the host calls its mode and
// path can make: alarm levels and change-report settings are in place, the
// mode-1 rule file names both snapshot values, and every threshold check
// adds a rule evaluation for the batch check.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <json/reader.h>
#include <json/value.h>

#include "host/stand_in/rtu_frame.h"
#include "tests/rtu/rtu_test_support.h"
#include "tests/support/device_probe.h"
#include "tests/support/json_text.h"

namespace scenarios {

constexpr unsigned int kDataId = 7;

// The rule file a mode-1 device finds in its site folder ("./ini/7.ini"):
// two rows that name snapshot values, under signals of their own, and one
// that names none.
constexpr char kRuleFilePath[] = "ini/7.ini";
constexpr char kRuleTemperatureSignal[] = "911143100001";
constexpr char kRuleTemperatureAlarm[] = "911643101001";
constexpr char kRuleFile[] =
    "[AI]\n"
    "温度=911143100001,室内环境温度\n"
    "湿度=911143300001,室内环境湿度\n"
    "露点=911143500001,露点\n"
    "[ALARM]\n"
    "a=1\n";

inline void WriteRuleFile() {
  std::filesystem::create_directories("ini");
  std::ofstream(kRuleFilePath, std::ios::binary) << kRuleFile;
}

struct Mode {
  const char* name;
  int b_mode;
};

inline void PrintTo(const Mode& mode, std::ostream* out) { *out << mode.name; }

inline const std::vector<Mode>& Modes() {
  static const std::vector<Mode> modes = {{"RuleFile", 1},
                                          {"AlarmTables", 2},
                                          {"CodedAlarms", 3},
                                          {"ThresholdMaps", 5},
                                          {"BasicChecksOnly", 7}};
  return modes;
}

// The settings of `mode`, with the acquisition path's own keys added.
inline Json::Value SettingsFor(const Mode& mode, const Json::Value& app_keys) {
  Json::Value settings;
  Json::Value& app = settings["appSetting"];
  app = app_keys.isObject() ? app_keys : Json::Value(Json::objectValue);
  app["b_mode"] = mode.b_mode;
  app["signal_index"] = 1;
  if (mode.b_mode == 3) {
    Json::Value& alarms = settings["thresholdSetting"];
    for (const char* code : {"017010", "017012", "017013"}) {
      alarms[code]["SignalName"] = "温度";
      alarms[code]["NMAlarmID"] = "1";
      alarms[code]["ID"] = "2";
      alarms[code]["SignalNumber"] = "3";
    }
  }
  if (mode.b_mode == 5) {
    Json::Value& maps = settings["thresholdSetting"];
    const char* const rows[][3] = {
        {"UpValue", "UpReconverValue", "UpAlarmLevel"},
        {"LowValue", "LowReconverValue", "LowAlarmLevel"}};
    for (const char* signal : {"温度", "湿度"}) {
      Json::Value& entry = maps[signal];
      entry["ID"] = "9116";
      entry["SignalName"] = signal;
      for (const auto& row : rows) {
        entry[row[0]] = "20";
        entry[row[1]] = "18";
        entry[row[2]] = "1";
      }
    }
  }
  return settings;
}

// What the host sets up before it hands a device its settings.
inline void PrepareHost(DeviceProbe& device) {
  device.Init({}, kDataId, Json::Value());
  device.host().rules_per_check = 1;
  for (const char* id :
       {"211200050010", "211200040010", "211200060010", "211200070010",
        "211200030010", "017010", "017011", "017012", "017013", "017014"}) {
    device.alarm_level_map_[id] = 1;
    device.alarm_limit_map_[id] = 25.0f;
  }
  // A change report on every reading of the fixed table's first signal and
  // of the rule file's temperature row.
  SMDVDevice::BAOSetting always;
  always.absolute_enabled = true;
  always.absolute_delta = -1.0f;
  device.ao_settings_["911143000001"] = always;
  device.ao_settings_[kRuleTemperatureSignal] = always;
}

// A Modbus-RTU answer of slave 1 to a read with `function`.
inline std::string AnswerFrame(uint8_t function,
                               const std::vector<uint16_t>& registers) {
  const rtu_test::Bytes frame = rtu_test::AnswerFrame(1, function, registers);
  return std::string(frame.begin(), frame.end());
}

inline int Receive(DeviceProbe& device, std::string chunk) {
  return device.process(reinterpret_cast<unsigned char*>(chunk.data()),
                        static_cast<unsigned int>(chunk.size()));
}

// One acquisition path: the settings keys it needs and one round through it.
struct Path {
  const char* name;
  const char* app_keys;  // JSON text
  std::function<void(DeviceProbe&)> round;
};

inline const std::vector<Path>& Paths() {
  static const std::vector<Path> paths = {
      {"RegisterAnswer", R"({"version":1})",
       [](DeviceProbe& d) {
         d.RefreshStatus();
         Receive(
             d, AnswerFrame(standin::rtu::kReadHoldingRegisters, {6500, 4550}));
       }},
      {"TwoStepAnswer", R"({"version":5})",
       [](DeviceProbe& d) {
         d.RefreshStatus();
         Receive(d, AnswerFrame(standin::rtu::kReadHoldingRegisters, {6500}));
         Receive(d, AnswerFrame(standin::rtu::kReadHoldingRegisters, {4550}));
       }},
      {"TextLine", R"({"version":8})",
       [](DeviceProbe& d) {
         Receive(d, "Te:+23.5C\r\n");
         Receive(d, "Hu:45.2%\r\n");
       }},
      {"Simulation", R"({"sim":1})", [](DeviceProbe& d) { d.RefreshStatus(); }},
      {"CacheLoad", R"({"version":1})",
       [](DeviceProbe& d) {
         GeneralTempHumid_Data_t record{};
         record.data_id = kDataId;
         record.temperature = 21.5f;
         record.humidity = 40.0f;
         d.LoadFromCache(probe::BytesOf(record));
       }},
  };
  return paths;
}

// A device of `mode`, configured for `path`, with an empty host log. The
// mode-1 rule file must be in the working directory.
inline std::unique_ptr<DeviceProbe> ConfiguredDevice(const Mode& mode,
                                                     const Path& path) {
  auto device = std::make_unique<DeviceProbe>();
  PrepareHost(*device);
  device->InitSetting(SettingsFor(mode, ParseJson(path.app_keys)));
  device->host().ClearCalls();
  return device;
}

}  // namespace scenarios
