// Whole rounds through the loaded plug-in: a mode-1 device with a rule file
// and a mode-5 device with threshold settings, driven only through the
// virtual operations a host uses.
#include <gtest/gtest.h>

#include "device/general_temp_humid_data.h"
#include "tests/alarms/host_calls.h"
#include "tests/support/json_text.h"
#include "tests/support/loaded_plugin.h"
#include "tests/support/site_folder.h"

namespace {

using Calls = std::vector<std::string>;

// The reading travels as the raw bytes of the record. The length is passed explicitly because the
// bytes may contain zeros, which would end a C string early. The empty braces zero the members
// that are not set here.
std::string Record(float temperature, float humidity) {
  GeneralTempHumid_Data_t record{};
  record.data_id = 7;
  record.temperature = temperature;
  record.humidity = humidity;
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// Members are destroyed in reverse order, so the device goes before the plug-in whose code it
// runs. Keep the plug-in declared first.
struct PluginAlarmRounds : SiteFolder {
  LoadedPlugin plugin;
  std::unique_ptr<SMDSPDevice> device = plugin.NewDevice();

  // The rule file must be written before this is called, because InitSetting reads it. The calls
  // made during set-up are cleared, and one rule per check makes the batch count equal the number
  // of checks in a round.
  void Start(const std::string& settings) {
    ASSERT_NE(device, nullptr);
    device->Init({}, 7, Json::Value());
    const bool accepted = device->InitSetting(ParseJson(settings));
    ASSERT_TRUE(accepted);
    device->host_private().ClearCalls();
    device->host_private().rules_per_check = 1;
  }

  // One round with a cached reading; the host calls it made.
  Calls Round(float temperature, float humidity) {
    device->host_private().ClearCalls();
    // EXPECT is used because the fatal ASSERT forms only compile in functions that return void.
    const bool ran = device->LoadFromCache(Record(temperature, humidity));
    EXPECT_TRUE(ran);
    return host_calls::All(device->host_private());
  }
};

TEST_F(PluginAlarmRounds, ModeOneChecksTheFixedTableAndTheRuleFileRows) {
  Write("ini/7.ini",
        "[AI]\n温度=911143500001,机房温度\n湿度=911143600001,机房湿度\n"
        "气压=911143700001,气压\n[ALARM]\nHIGH=1\n");
  Start(R"({"appSetting": {"b_mode": "1"}})");

  // The last two checks come from the rule file, with ids derived from its signal ids:
  // 911143500001 becomes 911643501001, its 4th character turned to 6 and its 9th to 1. The 气压 row
  // has no reading in the record, so it gives no check.
  const Calls expected = {"SendSP",
                          "Reset",
                          "CheckThreshold value 温度 22.5 1",
                          "CheckThreshold humid 湿度 55.25 1",
                          "CheckThreshold 911643001001 室内环境温度 22.5 1",
                          "CheckThreshold 911643201001 室内环境湿度 55.25 1",
                          "CheckThreshold 911643901001 室内环境温度 22.5 1",
                          "CheckThreshold 911643801001 室内环境温度 22.5 1",
                          "CheckThreshold 911643501001 机房温度 22.5 1",
                          "CheckThreshold 911643601001 机房湿度 55.25 1",
                          "DoBatchCheckThreshold",
                          "SaveDeviceHistory"};
  EXPECT_EQ(Round(22.5f, 55.25f), expected);
  // Six fixed checks and two rule rows make 8.
  EXPECT_EQ(device->host_private()
                .CallsNamed("DoBatchCheckThreshold")
                .at(0)
                .args["count"]
                .asInt(),
            8);
  EXPECT_EQ(Round(22.5f, 55.25f), expected) << "every round the same";
  EXPECT_EQ(device->Get_Value(0, "911143000001"), 22.5f);
  EXPECT_EQ(device->Get_Value(0, "humid"), 55.25f);
}

// A host may read a device's settings again (its site changed the rule
// file): the next round walks the rows as read now, also when the file has
// as many rows as before.
TEST_F(PluginAlarmRounds, ModeOneSettingsReadAgainWalkTheNewRows) {
  Write("ini/7.ini", "[AI]\n温度=911143500001,机房温度\n[ALARM]\nHIGH=1\n");
  Start(R"({"appSetting": {"b_mode": "1"}})");
  // Index 8 is the first rule row, after SendSP, Reset and the six fixed checks.
  EXPECT_EQ(Round(22.5f, 55.25f).at(8),
            "CheckThreshold 911643501001 机房温度 22.5 1");

  // The key and the number of rows stay the same while id and name change, so rows kept from the
  // first reading would show up as the old id.
  Write("ini/7.ini", "[AI]\n温度=911143600002,机柜温度\n[ALARM]\nHIGH=1\n");
  ASSERT_TRUE(
      device->InitSetting(ParseJson(R"({"appSetting": {"b_mode": "1"}})")));
  EXPECT_EQ(Round(22.5f, 55.25f).at(8),
            "CheckThreshold 911643601002 机柜温度 22.5 1");
}

TEST_F(PluginAlarmRounds, ModeFiveRaisesAndKeepsTheThresholdMapAlarms) {
  // The mode and the thresholds come as numbers in one place and as text in another; both forms
  // must be read.
  Start(R"({"appSetting": {"b_mode": 5},
            "thresholdSetting": {
              "h": {"ID": "911643201", "SignalName": "湿度",
                    "LowValue": 20, "LowReconverValue": 25,
                    "LowAlarmLevel": 1},
              "t": {"ID": "911643001", "SignalName": "温度",
                    "UpValue": "30", "UpReconverValue": "28",
                    "UpAlarmLevel": "2"}}})");

  // The upper map is walked before the lower one, so 温度 comes first although its settings follow
  // those of 湿度. The upper alarm id is the configured ID with 001 added, the lower one with 003.
  // Humidity 50 is not below 20, yet its check is still made, with an empty text and false.
  const Calls expected = {
      "SendSP",
      "Reset",
      "CheckThreshold value 温度 31 1",
      "CheckThreshold humid 湿度 50 1",
      "CheckThresholdBool 2 [温度|911643001001|31|当前值31高于阈值:30] true 1",
      "CheckThresholdBool 1 [湿度|911643201003|50|] false 1",
      "DoBatchCheckThreshold",
      "SaveDeviceHistory"};
  EXPECT_EQ(Round(31.0f, 50.0f), expected);
  EXPECT_EQ(Round(31.0f, 50.0f), expected) << "the alarm stays raised";
  // Two plain checks and two threshold map checks make 4; the one that is false counts as well.
  EXPECT_EQ(device->host_private()
                .CallsNamed("DoBatchCheckThreshold")
                .at(0)
                .args["count"]
                .asInt(),
            4);
}

}  // namespace
