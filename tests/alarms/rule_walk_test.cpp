// The mode-1 walk of the rule file's rows at the end of a round: each row's
// snapshot value is checked under the derived alarm id and reported under
// the row's signal id.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/alarms/host_calls.h"
#include "tests/support/device_probe.h"

namespace {

using Calls = std::vector<std::string>;

// Host calls of a mode-1 round outside the rule walk when no fixed-table
// signal has change-report settings: publish, reset, the six fixed checks,
// and after the walk the batch check and history.
constexpr std::size_t kCallsBeforeWalk = 8;
constexpr std::size_t kCallsAfterWalk = 2;

struct RuleWalkTest : ::testing::Test {
  DeviceProbe device;

  void SetUp() override {
    device.data_.temperature = 21.5f;
    device.data_.humidity = 40.25f;
  }

  // One round; an error reaches the test.
  void Round(DeviceProbe& d) { d.RoundDone(); }

  // The calls the rule walk made in the last round.
  static Calls WalkCalls(DeviceProbe& d) {
    const Calls all = host_calls::All(d.host());
    if (all.size() < kCallsBeforeWalk + kCallsAfterWalk) return {"(short)"};
    return Calls(all.begin() + kCallsBeforeWalk, all.end() - kCallsAfterWalk);
  }

  void AlwaysReport(const std::string& id) {
    SMDVDevice::BAOSetting setting;
    setting.absolute_enabled = true;
    setting.last_value = -1000.0f;
    device.ao_settings_[id] = setting;
  }
};

TEST_F(RuleWalkTest, RowsInKeyOrderWithMissingKeysLeftAsNull) {
  device.ai_rule_map_["湿度"] = {"911143600001", "机房湿度"};
  device.ai_rule_map_["温度"] = {"911143500001", "机房温度"};
  device.ai_rule_map_["气压"] = {"911143700001", "气压"};
  AlwaysReport("911143500001");
  AlwaysReport("911143600001");
  AlwaysReport("911143700001");

  Round(device);
  EXPECT_EQ(WalkCalls(device),
            (Calls{"CheckThreshold 911643501001 机房温度 21.5 1",
                   "CheckAOReport 911143500001 21.5",
                   "CheckThreshold 911643601001 机房湿度 40.25 1",
                   "CheckAOReport 911143600001 40.25"}));
  ASSERT_TRUE(device.json_data_.isMember("气压"));
  EXPECT_TRUE(device.json_data_["气压"].isNull());

  // The next round skips it again and leaves it in place; the unchanged
  // values are checked but not reported again.
  device.host().ClearCalls();
  Round(device);
  EXPECT_EQ(WalkCalls(device),
            (Calls{"CheckThreshold 911643501001 机房温度 21.5 1",
                   "CheckThreshold 911643601001 机房湿度 40.25 1"}));
  EXPECT_EQ(device.json_data_.size(), 4u);
  EXPECT_TRUE(device.json_data_["气压"].isNull());
}

// The rows a round visits are found once, and again whenever the rule
// table or the snapshot changes: rows added after a round are walked (and a
// row naming nothing gets its member) from the next round on, and a member
// removed from the snapshot is put back.
TEST_F(RuleWalkTest, RowsAndMembersChangedBetweenRoundsAreWalkedAfresh) {
  device.ai_rule_map_["温度"] = {"911143500001", "机房温度"};
  AlwaysReport("911143500001");
  AlwaysReport("911143600001");
  Round(device);
  ASSERT_EQ(device.json_data_.size(), 3u);

  device.ai_rule_map_["湿度"] = {"911143600001", "机房湿度"};
  device.ai_rule_map_["气压"] = {"911143700001", "气压"};
  device.host().ClearCalls();
  Round(device);
  EXPECT_EQ(WalkCalls(device),
            (Calls{"CheckThreshold 911643501001 机房温度 21.5 1",
                   "CheckThreshold 911643601001 机房湿度 40.25 1",
                   "CheckAOReport 911143600001 40.25"}));
  ASSERT_TRUE(device.json_data_.isMember("气压"));

  device.json_data_.removeMember("气压");
  device.data_.humidity = 41.0f;
  device.host().ClearCalls();
  Round(device);
  EXPECT_EQ(WalkCalls(device),
            (Calls{"CheckThreshold 911643501001 机房温度 21.5 1",
                   "CheckThreshold 911643601001 机房湿度 41 1",
                   "CheckAOReport 911143600001 41"}));
  EXPECT_TRUE(device.json_data_.isMember("气压"));
  EXPECT_EQ(device.json_data_.size(), 4u);

  // A row removed is no longer walked, in that round or the next.
  device.ai_rule_map_.erase("湿度");
  for (int round = 0; round < 2; ++round) {
    device.host().ClearCalls();
    Round(device);
    EXPECT_EQ(WalkCalls(device),
              (Calls{"CheckThreshold 911643501001 机房温度 21.5 1"}))
        << round;
  }
}

// The snapshot's time is text, not a number: a row naming it is skipped like
// a missing one, instead of the JSON library's error ending every round
// before its batch check and history save.
TEST_F(RuleWalkTest, RowNamingTheTimeTextIsSkippedAndTheRoundCompletes) {
  device.ai_rule_map_["更新时间"] = {"911143100001", "时间"};
  device.ai_rule_map_["温度"] = {"911143500001", "机房温度"};
  AlwaysReport("911143100001");
  AlwaysReport("911143500001");

  EXPECT_NO_THROW(Round(device));
  EXPECT_EQ(WalkCalls(device),
            (Calls{"CheckThreshold 911643501001 机房温度 21.5 1",
                   "CheckAOReport 911143500001 21.5"}));
  EXPECT_EQ(host_calls::All(device.host()).back(), "SaveDeviceHistory");
  EXPECT_TRUE(device.json_data_["更新时间"].isString()) << "left as it was";
}

TEST_F(RuleWalkTest, EmptyTableOnlyRefreshesTheSnapshot) {
  Round(device);
  EXPECT_EQ(WalkCalls(device), Calls{});
  EXPECT_EQ(device.json_data_["温度"].asFloat(), 21.5f);
  EXPECT_EQ(device.json_data_.size(), 3u);
}

// The alarm id is the signal id with its 4th character '6' and its 9th '1';
// an id too short to have a 9th character gives no alarm id and the row is
// left out of the round.
struct IdCase {
  std::string signal_id;
  std::string alarm_id;  // empty: the row is skipped
};

std::ostream& operator<<(std::ostream& out, const IdCase& c) {
  return out << '"' << c.signal_id << '"';
}

class RuleWalkIds : public RuleWalkTest,
                    public ::testing::WithParamInterface<IdCase> {};

TEST_P(RuleWalkIds, AlarmIdIsDerivedAndTheStoredIdIsReported) {
  const IdCase& c = GetParam();
  device.ai_rule_map_["温度"] = {c.signal_id, "名"};
  AlwaysReport(c.signal_id);

  Round(device);
  if (c.alarm_id.empty()) {
    EXPECT_EQ(WalkCalls(device), Calls{});
  } else {
    EXPECT_EQ(WalkCalls(device),
              (Calls{"CheckThreshold " + c.alarm_id + " 名 21.5 1",
                     "CheckAOReport " + c.signal_id + " 21.5"}));
  }
  EXPECT_EQ(device.ai_rule_map_["温度"].first, c.signal_id) << "unchanged";
}

INSTANTIATE_TEST_SUITE_P(
    Table, RuleWalkIds,
    ::testing::Values(IdCase{"911143300001", "911643301001"},
                      IdCase{"911143500001", "911643501001"},
                      IdCase{"911143500", "911643501"},
                      IdCase{"12345678901234", "12365678101234"},
                      IdCase{"91114350", ""}, IdCase{"9", ""}, IdCase{"", ""}));

TEST_F(RuleWalkTest, ReportOfARowFallsBackToItsAlarmIdsSettings) {
  device.ai_rule_map_["湿度"] = {"911143600001", "机房湿度"};
  AlwaysReport("911643601001");
  Round(device);
  EXPECT_EQ(WalkCalls(device),
            (Calls{"CheckThreshold 911643601001 机房湿度 40.25 1",
                   "CheckAOReport 911143600001 40.25"}));
}

// Rounds can come faster than the time stamp's whole seconds (a cache load
// followed at once by the first poll): each round's rule walk and threshold
// maps still judge that round's own reading.
TEST(RuleWalk, SecondRoundWithinTheSameSecondIsJudgedOnItsOwnReading) {
  for (const int mode : {1, 5}) {
    for (;;) {
      DeviceProbe device;
      device.b_mode_ = mode;
      device.ai_rule_map_["温度"] = {"911143500001", "机房温度"};
      device.up_threshold_map_["温度"] = {"T001", 22.0f, 21.0f, false, 2};
      device.data_.temperature = 20.0f;
      device.RoundDone();
      const auto first_round = device.last_update_;
      device.host().ClearCalls();
      device.data_.temperature = 25.0f;
      device.RoundDone();
      if (device.last_update_ != first_round) continue;  // the second ticked

      const auto alarms = host_calls::Alarms(device.host());
      const std::string expected =
          mode == 1 ? "CheckThreshold 911643501001 机房温度 25 1"
                    : "CheckThresholdBool 2 [温度|T001|25|当前值25高于阈值:22] "
                      "true 1";
      EXPECT_NE(std::find(alarms.begin(), alarms.end(), expected), alarms.end())
          << "mode " << mode << ": " << ::testing::PrintToString(alarms);
      break;
    }
  }
}

TEST_F(RuleWalkTest, HostErrorInTheWalkReleasesTheLock) {
  device.ai_rule_map_["温度"] = {"911143500001", "机房温度"};
  device.host().on_call = [](const standin::HostCall& call) {
    if (call.name == "CheckThreshold" &&
        call.args["id"].asString() == "911643501001") {
      throw standin::InjectedFault("threshold engine failed");
    }
  };
  EXPECT_THROW(device.RoundDone(), standin::InjectedFault);
  ASSERT_TRUE(device.data_mutex_.try_lock());
  device.data_mutex_.unlock();
  EXPECT_TRUE(device.host().CallsNamed("SaveDeviceHistory").empty());
}

}  // namespace
