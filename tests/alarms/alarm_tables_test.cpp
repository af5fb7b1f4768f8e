// The alarm pass of a round: the two basic checks, then the fixed table of
// the reporting mode, handed to the host in a fixed order.
#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <map>

#include "tests/alarms/host_calls.h"
#include "tests/support/device_probe.h"

namespace {

using Calls = std::vector<std::string>;

const char kBasicTemperature[] = "CheckThreshold value 温度 25 1";
const char kBasicHumidity[] = "CheckThreshold humid 湿度 45.5 1";

struct AlarmTableTest : ::testing::Test {
  DeviceProbe device;

  void SetUp() override {
    device.data_.temperature = 25.0f;
    device.data_.humidity = 45.5f;
  }

  // One pass; returns what it printed.
  std::string Run() {
    device.diagnostics.Take();
    device.RunCheckThreshold();
    return device.diagnostics.Take();
  }

  // Makes every change report of `signal_id` go out.
  void AlwaysReport(const std::string& signal_id) {
    SMDVDevice::BAOSetting setting;
    setting.absolute_enabled = true;
    setting.last_value = -1000.0f;
    device.ao_settings_[signal_id] = setting;
  }

  void Configure(const std::string& id, int level, float limit) {
    device.alarm_level_map_[id] = level;
    device.alarm_limit_map_[id] = limit;
  }
};

TEST_F(AlarmTableTest, ModesWithoutATableMakeOnlyTheBasicChecks) {
  for (const char* id : {"211200050010", "111200070010", "017010"}) {
    Configure(id, 3, 0.0f);
  }
  AlwaysReport("911143000001");
  for (int mode : {0, 4, 5, 7, -1}) {
    device.b_mode_ = mode;
    device.host().ClearCalls();
    EXPECT_EQ(Run(),
              "General Temp Humid b_mode:" + std::to_string(mode) + "\n");
    EXPECT_EQ(host_calls::All(device.host()),
              (Calls{kBasicTemperature, kBasicHumidity}))
        << "mode " << mode;
  }
}

TEST_F(AlarmTableTest, ModeOneChecksAndReportsFourSignals) {
  device.b_mode_ = 1;
  // Two signals with settings of their own, one through its threshold id;
  // the fourth has none and is checked but never reported.
  AlwaysReport("911143000001");
  AlwaysReport("911643201001");
  AlwaysReport("911143900001");

  EXPECT_EQ(Run(), "General Temp Humid b_mode:1\n");
  EXPECT_EQ(host_calls::All(device.host()),
            (Calls{kBasicTemperature, kBasicHumidity,
                   "CheckThreshold 911643001001 室内环境温度 25 1",
                   "CheckAOReport 911143000001 25",
                   "CheckThreshold 911643201001 室内环境湿度 45.5 1",
                   "CheckAOReport 911143200001 45.5",
                   "CheckThreshold 911643901001 室内环境温度 25 1",
                   "CheckAOReport 911143900001 25",
                   "CheckThreshold 911643801001 室内环境温度 25 1"}));
}

TEST_F(AlarmTableTest, CheckedValuesAreTheRecordsExactFloats) {
  device.b_mode_ = 1;
  device.data_.temperature = 23.4f;
  device.data_.humidity = 40.1f;
  Run();
  const auto checks = device.host().CallsNamed("CheckThreshold");
  ASSERT_EQ(checks.size(), 6u);
  EXPECT_EQ(checks[0].args["value"].asDouble(), static_cast<double>(23.4f));
  EXPECT_EQ(checks[1].args["value"].asDouble(), static_cast<double>(40.1f));
  EXPECT_EQ(checks[3].args["value"].asDouble(), static_cast<double>(40.1f));
}

// The host may keep the reference a threshold check hands it and read it
// again in its batch check, after the alarm pass: it must be the record's
// own field, not a copy that is gone by then.
TEST_F(AlarmTableTest, ThresholdChecksAreHandedTheRecordFieldsThemselves) {
  const auto* record = reinterpret_cast<const unsigned char*>(&device.data_);
  const void* temperature =
      record + offsetof(GeneralTempHumid_Data_t, temperature);
  const void* humidity = record + offsetof(GeneralTempHumid_Data_t, humidity);
  const std::map<std::string, const void*> field_of = {
      {"value", temperature},        {"humid", humidity},
      {"911643001001", temperature}, {"911643201001", humidity},
      {"911643901001", temperature}, {"911643801001", temperature}};
  for (const int mode : {1, 2, 3, 4}) {
    device.b_mode_ = mode;
    device.host().ClearCalls();
    Run();
    const auto checks = device.host().CallsNamed("CheckThreshold");
    EXPECT_EQ(checks.size(), mode == 1 ? 6u : 2u) << "mode " << mode;
    for (const standin::HostCall& check : checks) {
      const std::string id = check.args["id"].asString();
      EXPECT_EQ(static_cast<const void*>(check.value_address), field_of.at(id))
          << "mode " << mode << ", " << id;
    }
  }
}

// Mode 2: the five ambient alarms in the identifier set `signal_index_`
// selects. Levels 1..5 in table order; the limits make high and low entries
// each meet their limit exactly once (false) and pass it once (true).
struct IdentifierSet {
  int signal_index;
  std::vector<std::string> ids;  // in table order
};

class AmbientAlarms : public AlarmTableTest,
                      public ::testing::WithParamInterface<IdentifierSet> {};

TEST_P(AmbientAlarms, FiveEntriesInTableOrder) {
  const auto& ids = GetParam().ids;
  device.b_mode_ = 2;
  device.signal_index_ = GetParam().signal_index;
  const float limits[] = {10.0f, 25.0f, 40.0f, 45.5f, 24.9f};
  for (int i = 0; i < 5; ++i) Configure(ids[i], i + 1, limits[i]);

  EXPECT_EQ(Run(), "General Temp Humid b_mode:2\n");
  const auto& a = ids;
  EXPECT_EQ(
      host_calls::All(device.host()),
      (Calls{kBasicTemperature, kBasicHumidity,
             "CheckThresholdBool 1 [" + a[0] + "|" + a[0] +
                 "|环境温度过低告警|环境温度过低告警 当前值:25] false 1",
             "CheckThresholdBool 2 [" + a[1] + "|" + a[1] +
                 "|环境温度超高告警|环境温度超高告警 当前值:25] false 1",
             "CheckThresholdBool 3 [" + a[2] + "|" + a[2] +
                 "|环境湿度过高告警|环境湿度过高告警 当前值:45.5] true 1",
             "CheckThresholdBool 4 [" + a[3] + "|" + a[3] +
                 "|环境湿度过低告警|环境湿度过低告警 当前值:45.5] false 1",
             "CheckThresholdBool 5 [" + a[4] + "|" + a[4] +
                 "|环境温度过高告警|环境温度过高告警 当前值:25] true 1"}));
}

const std::vector<std::string> kFirstSet = {"211200050010", "211200040010",
                                            "211200060010", "211200070010",
                                            "211200030010"};
const std::vector<std::string> kSecondSet = {"111200070010", "111200060010",
                                             "111200080010", "111200090010",
                                             "111200050010"};

INSTANTIATE_TEST_SUITE_P(BySignalIndex, AmbientAlarms,
                         ::testing::Values(IdentifierSet{1, kFirstSet},
                                           IdentifierSet{-1, kFirstSet},
                                           IdentifierSet{0, kSecondSet}));

TEST_F(AlarmTableTest, AmbientAlarmTextCarriesNineDigits) {
  device.b_mode_ = 2;
  device.data_.temperature = 23.4f;
  Configure("111200070010", 2, 30.0f);
  Run();
  EXPECT_EQ(host_calls::Alarms(device.host()).back(),
            "CheckThresholdBool 2 [111200070010|111200070010|环境温度过低告警|"
            "环境温度过低告警 当前值:23.3999996] true 1");
}

TEST_F(AlarmTableTest, EntriesThatAreOffReachTheHostNeitherRaisedNorCleared) {
  device.b_mode_ = 2;
  Configure("111200060010", 0, 0.0f);  // level 0: off
  Configure("111200080010", 7, 40.0f);
  Run();
  EXPECT_EQ(host_calls::Alarms(device.host()),
            (Calls{kBasicTemperature, kBasicHumidity,
                   "CheckThresholdBool 7 [111200080010|111200080010|"
                   "环境湿度过高告警|环境湿度过高告警 当前值:45.5] true 1"}));
  for (const auto& id : kSecondSet) {
    ASSERT_EQ(device.alarm_level_map_.count(id), 1u) << id;
    EXPECT_EQ(device.alarm_level_map_[id], id == "111200080010" ? 7 : 0) << id;
  }
}

// Mode 3: the codes of the threshold settings with their names and
// identifier texts.
TEST_F(AlarmTableTest, CodedAlarmsUseTheSettingsNamesAndPrefixes) {
  device.b_mode_ = 3;
  device.data_.temperature = 23.4f;
  const char* codes[] = {"017010", "017011", "017012", "017013", "017014"};
  for (const char* code : codes) {
    device.signal_name_map_[code] = std::string("名") + code;
    device.alarm_id_map_[code] = std::string("A;") + code + ";1;";
  }
  Configure("017010", 1, 23.0f);  // high: 23.4 > 23
  Configure("017011", 2, 23.4f);  // high: equal, not above
  Configure("017012", 3, 23.4f);  // low: equal, not below
  Configure("017013", 4, 45.0f);  // high: 45.5 > 45
  Configure("017014", 5, 50.0f);  // low: 45.5 < 50

  EXPECT_EQ(Run(), "General Temp Humid b_mode:3\n");
  EXPECT_EQ(
      host_calls::All(device.host()),
      (Calls{"CheckThreshold value 温度 23.4 1", kBasicHumidity,
             // Each call's text is two literals joined, not a missing comma.
             // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
             "CheckThresholdBool 1 [017010|017010|名017010|A;017010;1;23.4] "
             "true 1",
             "CheckThresholdBool 2 [017011|017011|名017011|A;017011;1;23.4] "
             "false 1",
             "CheckThresholdBool 3 [017012|017012|名017012|A;017012;1;23.4] "
             "false 1",
             "CheckThresholdBool 4 [017013|017013|名017013|A;017013;1;45.5] "
             "true 1",
             "CheckThresholdBool 5 [017014|017014|名017014|A;017014;1;45.5] "
             "true 1"}));
}

TEST_F(AlarmTableTest, CodedAlarmWithoutNameOrPrefixSendsTheNumberAlone) {
  device.b_mode_ = 3;
  Configure("017013", 2, 50.0f);
  Run();
  EXPECT_EQ(host_calls::Alarms(device.host()).back(),
            "CheckThresholdBool 2 [017013|017013||45.5] false 1");
  // Only the entry that is on looked up its name and prefix.
  EXPECT_EQ(device.signal_name_map_.count("017013"), 1u);
  EXPECT_EQ(device.signal_name_map_.count("017010"), 0u);
  EXPECT_EQ(device.alarm_id_map_.count("017014"), 0u);
  EXPECT_EQ(device.alarm_level_map_.count("017014"), 1u);
}

TEST_F(AlarmTableTest, ConditionsAreStrictAndFalseForNaN) {
  struct Case {
    float temperature;
    float limit;
    bool high_fires;
    bool low_fires;
  };
  const Case cases[] = {
      {25.0f, 25.0f, false, false},
      {25.01f, 25.0f, true, false},
      {24.99f, 25.0f, false, true},
      {std::numeric_limits<float>::quiet_NaN(), 25.0f, false, false},
      {-40.0f, 0.0f, false, true},
  };
  device.b_mode_ = 3;
  for (const Case& c : cases) {
    device.data_.temperature = c.temperature;
    Configure("017010", 1, c.limit);  // high
    Configure("017012", 1, c.limit);  // low
    device.host().ClearCalls();
    Run();
    const auto bools = device.host().CallsNamed("CheckThresholdBool");
    ASSERT_EQ(bools.size(), 2u);
    EXPECT_EQ(bools[0].args["condition"].asBool(), c.high_fires)
        << c.temperature << " vs " << c.limit;
    EXPECT_EQ(bools[1].args["condition"].asBool(), c.low_fires)
        << c.temperature << " vs " << c.limit;
  }
}

}  // namespace
