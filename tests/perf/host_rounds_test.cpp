// The host's rounds of the benchmarks are what their figures claim: every
// path publishes the readings of the cycle in turn, and over one cycle the
// alarms of modes 2, 3 and 5 both rise and clear and mode 1's change
// reports fire every round. A cycle that stopped crossing a limit would
// leave the figures measuring a quiet round under a host's name.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "benchmarks/perf_cases.h"
#include "tests/support/scratch_site_folder.h"

namespace {

// One cycle of the host's rounds on a configured device of `b_mode` under
// the recording stand-in, in a site folder with the benchmarks' rule file.
std::unique_ptr<DeviceProbe> AfterOneCycle(int b_mode,
                                           const perf::PathCase& path) {
  scratch::EnterSiteFolder();
  perf::WriteRuleFiles({});
  auto device = perf::ConfiguredDevice({.b_mode = b_mode,
                                        .version = path.version,
                                        .host = perf::HostKind::kRecording});
  for (const perf::Reading& reading : perf::ReadingCycle()) {
    path.round_of(reading)(*device);
  }
  return device;
}

class HostRoundsPathTest : public ::testing::TestWithParam<const char*> {};

TEST_P(HostRoundsPathTest, PublishesTheReadingsOfTheCycleInTurn) {
  const perf::PathCase& path = perf::PathNamed(GetParam());
  const auto device = AfterOneCycle(0, path);
  const std::vector<GeneralTempHumid_Data_t> published =
      probe::Published(device->host());
  const std::vector<perf::Reading>& cycle = perf::ReadingCycle();
  ASSERT_EQ(published.size(), cycle.size());
  for (std::size_t i = 0; i < cycle.size(); ++i) {
    EXPECT_EQ(+published[i].temperature, cycle[i].temperature) << i;
    EXPECT_EQ(+published[i].humidity, cycle[i].humidity) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, HostRoundsPathTest,
                         ::testing::Values("v1", "v11", "v5", "v8_line",
                                           "v8_split", "cache"));

class HostRoundsAlarmTest : public ::testing::TestWithParam<int> {};

// At least two alarms (of the temperature and of the humidity) are told to
// the host both raised and cleared.
TEST_P(HostRoundsAlarmTest, SomeAlarmRisesAndClearsOverOneCycle) {
  const auto device = AfterOneCycle(GetParam(), perf::PathNamed("v1"));
  std::map<std::string, std::set<bool>> states;
  for (const auto& call : device->host().CallsNamed("CheckThresholdBool")) {
    states[call.args["texts"][1].asString()].insert(
        call.args["condition"].asBool());
  }
  int both = 0;
  for (const auto& [id, seen] : states) both += seen.size() == 2 ? 1 : 0;
  EXPECT_GE(both, 2) << "alarms checked: " << states.size();
}

INSTANTIATE_TEST_SUITE_P(AlarmModes, HostRoundsAlarmTest,
                         ::testing::Values(2, 3, 5));

TEST(HostRoundsTest, ChangeReportsFireEveryRoundInModeOne) {
  const auto device = AfterOneCycle(1, perf::PathNamed("v1"));
  std::set<std::string> reported;
  for (const auto& call : device->host().CallsNamed("CheckAOReport")) {
    reported.insert(call.args["id"].asString());
  }
  EXPECT_EQ(device->host().CallsNamed("CheckAOReport").size(),
            reported.size() * perf::ReadingCycle().size());
  EXPECT_GE(reported.size(), 2u);
}

}  // namespace
