// Threshold maps with hysteresis: rise at the threshold, clear at the
// recovery value, the state to the host on every reading of the signal.
#include <gtest/gtest.h>

#include "tests/alarms/host_calls.h"
#include "tests/support/device_probe.h"
#include "tests/support/json_text.h"

namespace {

using Calls = std::vector<std::string>;
using Map = std::map<std::string, threshold_rule>;

// One reading and what must follow it: the rule's state, and the message text, which is empty
// while the rule is clear.
struct Step {
  float value;
  bool active;
  std::string text;
};

struct ThresholdMapTest : ::testing::Test {
  DeviceProbe device;

  // Feeds the values in turn to a one-rule map of "温度" and checks the
  // state and text after each.
  void ExpectSteps(threshold_rule rule, bool upper,
                   const std::vector<Step>& steps) {
    // Built once, outside the loop: the active flag one step leaves behind is what the next step
    // starts from, and hysteresis depends on it.
    Map map{{"温度", rule}};
    for (const Step& step : steps) {
      device.json_data_["温度"] = step.value;
      device.host().ClearCalls();
      device.CheckSignalThresholdMap(map, upper);
      const auto calls = device.host().CallsNamed("CheckThresholdBool");
      // Stops this helper before calls[0] is read if the reading led to no call or to several.
      ASSERT_EQ(calls.size(), 1u) << step.value;
      EXPECT_EQ(calls[0].args["condition"].asBool(), step.active) << step.value;
      EXPECT_EQ(calls[0].args["texts"][3].asString(), step.text) << step.value;
      // The new state must also be written back to the caller's map, not just sent to the host.
      EXPECT_EQ(map.at("温度").active, step.active) << step.value;
    }
  }
};

TEST_F(ThresholdMapTest, UpperRuleRisesAtItsThresholdAndClearsAtRecovery) {
  // The rule holds alarm id, threshold, recovery value, active flag and level. The value 29
  // appears twice: before the rise it is below 30 and stays clear, after the rise it is still
  // above 28 and stays raised. Both limits are inclusive, as 30 raises and 28 clears.
  ExpectSteps({"A001", 30.0f, 28.0f, false, 1}, true,
              {{29, false, ""},
               {30, true, "当前值30高于阈值:30"},
               {29, true, "当前值29高于阈值:30"},
               {28.5f, true, "当前值28.5高于阈值:30"},
               {28, false, ""}});
}

TEST_F(ThresholdMapTest, LowerRuleRisesAtItsThresholdAndClearsAtRecovery) {
  // The mirror image: 10 raises, 11 is still under the recovery value of 12 and keeps the alarm,
  // 12 itself clears it.
  ExpectSteps({"A003", 10.0f, 12.0f, false, 1}, false,
              {{10.5f, false, ""},
               {10, true, "当前值10低于阈值:10"},
               {11, true, "当前值11低于阈值:10"},
               {12, false, ""}});
}

TEST_F(ThresholdMapTest, RecoveryOnTheWrongSideTogglesOnASteadyValue) {
  // With recovery at 35, above the threshold of 30, the value 32 meets both conditions: it raises
  // a clear rule and clears a raised one, so each reading flips the state.
  ExpectSteps({"A001", 30.0f, 35.0f, false, 1}, true,
              {{32, true, "当前值32高于阈值:30"},
               {32, false, ""},
               {32, true, "当前值32高于阈值:30"},
               {32, false, ""}});
}

TEST_F(ThresholdMapTest, HostGetsNameThenAlarmIdThenTheValueText) {
  Map map{{"湿度", {"911643201004", 30.5f, 35.0f, false, 3}}};
  // 23.4 has no exact float form, so nine significant digits show 23.3999996, while the threshold
  // 30.5 is exact and prints short.
  device.json_data_["湿度"] = static_cast<double>(23.4f);
  device.CheckSignalThresholdMap(map, false);
  EXPECT_EQ(host_calls::All(device.host()),
            (Calls{"CheckThresholdBool 3 [湿度|911643201004|23.3999996|"
                   "当前值23.3999996低于阈值:30.5] true 1"}));
}

TEST_F(ThresholdMapTest, OnlyNumericSnapshotMembersAreEvaluated) {
  device.json_data_["温度"] = Json::nullValue;
  device.json_data_["更新时间"] = "2024-3-5 7:4:9";
  device.json_data_["开关"] = true;
  Map map;
  for (const char* name : {"温度", "更新时间", "开关", "气压"}) {
    // Rules start raised with both limits at zero, so a null or absent value taken for 0 would
    // clear them, and the check of the flags below would notice.
    map[name] = {"A001", 0.0f, 0.0f, true, 1};
  }
  device.CheckSignalThresholdMap(map, true);
  EXPECT_TRUE(device.host().calls.empty());
  for (const auto& [name, rule] : map) EXPECT_TRUE(rule.active) << name;
  // The non-const operator[] of Json::Value inserts a null member for a missing key, so a careless
  // lookup would show up here.
  EXPECT_FALSE(device.json_data_.isMember("气压")) << "read without adding";
}

TEST_F(ThresholdMapTest, ModeFiveRoundEvaluatesTheFourMapsInOrder) {
  device.b_mode_ = 5;
  device.data_.temperature = 31.0f;
  device.data_.humidity = 50.0f;
  device.up_threshold_map_["温度"] = {"T001", 30.0f, 28.0f, false, 1};
  device.up2_threshold_map_["温度"] = {"T002", 35.0f, 33.0f, false, 2};
  device.low_threshold_map_["湿度"] = {"H003", 55.0f, 60.0f, false, 3};
  device.low2_threshold_map_["湿度"] = {"H004", 20.0f, 25.0f, false, 4};
  // Added after the humidity rule but evaluated before it: std::map walks its keys in byte order,
  // and 温度 sorts ahead of 湿度. Hence level 5 comes before level 4 in the expected calls.
  device.low2_threshold_map_["温度"] = {"T004", 0.0f, 5.0f, false, 5};

  device.RoundDone();
  // The whole call sequence is compared, so the order of the passes counts too. Clear rules are
  // reported as well, with false and an empty text: 31 is below 35, and 50 is above 20.
  EXPECT_EQ(
      host_calls::All(device.host()),
      (Calls{"SendSP", "Reset", "CheckThreshold value 温度 31 1",
             "CheckThreshold humid 湿度 50 1",
             "CheckThresholdBool 1 [温度|T001|31|当前值31高于阈值:30] true 1",
             "CheckThresholdBool 2 [温度|T002|31|] false 1",
             "CheckThresholdBool 3 [湿度|H003|50|当前值50低于阈值:55] true 1",
             "CheckThresholdBool 5 [温度|T004|31|] false 1",
             "CheckThresholdBool 4 [湿度|H004|50|] false 1",
             "DoBatchCheckThreshold", "SaveDeviceHistory"}));
}

// A round evaluates the rules it found before until a map or the snapshot
// changes: rules added, changed in place or removed between rounds are
// evaluated as the maps hold them from the next round on.
TEST_F(ThresholdMapTest,
       RulesChangedBetweenRoundsAreEvaluatedAsTheMapsHoldThem) {
  device.b_mode_ = 5;
  device.data_.temperature = 31.0f;
  device.data_.humidity = 50.0f;
  device.up_threshold_map_["温度"] = {"T001", 30.0f, 28.0f, false, 1};
  // The round supplies no value under this name, so the rule stays in the map without ever
  // appearing among the expected calls.
  device.up_threshold_map_["气压"] = {"P001", 1.0f, 0.0f, false, 1};
  const auto round_alarms = [&] {
    device.host().ClearCalls();
    device.RoundDone();
    return host_calls::Alarms(device.host());
  };
  const Calls basic = {"CheckThreshold value 温度 31 1",
                       "CheckThreshold humid 湿度 50 1"};
  const auto with = [&](const std::vector<std::string>& alarms) {
    Calls all = basic;
    all.insert(all.end(), alarms.begin(), alarms.end());
    return all;
  };
  EXPECT_EQ(round_alarms(),
            with({"CheckThresholdBool 1 [温度|T001|31|当前值31高于阈值:30] "
                  "true 1"}));
  // Nothing changed since the last round, yet the raised alarm is sent again.
  EXPECT_EQ(round_alarms(),
            with({"CheckThresholdBool 1 [温度|T001|31|当前值31高于阈值:30] "
                  "true 1"}));

  device.up_threshold_map_["湿度"] = {"H001", 40.0f, 35.0f, false, 2};
  // Overwrites the whole rule under an existing key, active flag included. At 31 the new threshold
  // of 35 is not reached, so the same signal now reports clear, under the new id and level.
  device.up_threshold_map_["温度"] = {"T009", 35.0f, 33.0f, false, 3};
  EXPECT_EQ(round_alarms(),
            with({"CheckThresholdBool 3 [温度|T009|31|] false 1",
                  "CheckThresholdBool 2 [湿度|H001|50|当前值50高于阈值:40] "
                  "true 1"}));

  device.up_threshold_map_.erase("温度");
  // The first pass follows the erase directly, the second runs with the maps unchanged; neither
  // may still evaluate the erased rule.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(round_alarms(),
              with({"CheckThresholdBool 2 [湿度|H001|50|当前值50高于阈值:40] "
                    "true 1"}))
        << round;
  }
}

TEST_F(ThresholdMapTest, ReloadingTheSettingsClearsARaisedRule) {
  const Json::Value settings = ParseJson(R"({
    "appSetting": {"b_mode": 5},
    "thresholdSetting": {"t": {"ID": "T", "SignalName": "温度",
      "UpValue": 30, "UpReconverValue": 28, "UpAlarmLevel": 2}}})");
  ASSERT_TRUE(device.InitSetting(settings));
  device.json_data_["温度"] = 31.0;
  device.CheckSignalThresholdMap(device.up_threshold_map_, true);
  ASSERT_TRUE(device.up_threshold_map_.at("温度").active);

  // No reading comes between the two loads, and 31 is above the recovery value of 28, so only the
  // reload can have cleared the flag.
  ASSERT_TRUE(device.InitSetting(settings));
  EXPECT_FALSE(device.up_threshold_map_.at("温度").active);
  device.host().ClearCalls();
  device.CheckSignalThresholdMap(device.up_threshold_map_, true);
  EXPECT_EQ(host_calls::All(device.host()),
            (Calls{"CheckThresholdBool 2 [温度|T001|31|当前值31高于阈值:30] "
                   "true 1"}));
}

}  // namespace
