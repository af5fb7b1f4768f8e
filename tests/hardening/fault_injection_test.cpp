// Every host call of a round, in every reporting mode and on every
// acquisition path, made to fail in turn. The calls are those of a clean
// round of the same device. The host's error must reach the caller, nothing
// after the failing call may run, the device's mutex must be free, and the
// next round must complete as if nothing had happened.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tests/hardening/round_scenarios.h"
#include "tests/support/site_folder.h"

namespace {

using scenarios::Mode;
using scenarios::Path;

// The number of the call at `index` among the calls of its name, from 1.
int OccurrenceOf(const std::vector<std::string>& names, size_t index) {
  int occurrence = 0;
  for (size_t i = 0; i <= index; ++i) {
    occurrence += names[i] == names[index] ? 1 : 0;
  }
  return occurrence;
}

int CountOf(const std::vector<std::string>& names, const std::string& name) {
  int count = 0;
  for (const auto& each : names) count += each == name ? 1 : 0;
  return count;
}

class FaultInjectionTest
    : public SiteFolder,
      public ::testing::WithParamInterface<std::tuple<size_t, size_t>> {
 protected:
  void SetUp() override {
    SiteFolder::SetUp();
    scenarios::WriteRuleFile();
  }

  const Mode& mode() const {
    return scenarios::Modes()[std::get<0>(GetParam())];
  }
  const Path& path() const {
    return scenarios::Paths()[std::get<1>(GetParam())];
  }

  std::unique_ptr<DeviceProbe> NewDevice() const {
    auto device = scenarios::ConfiguredDevice(mode(), path());
    return device;
  }

  // One round; a failure of the round reaches the test.
  void Round(DeviceProbe& device) const { path().round(device); }
};

TEST_P(FaultInjectionTest, EachHostCallOfARoundFailsCleanly) {
  const auto clean = NewDevice();
  Round(*clean);
  const std::vector<std::string> names = clean->host().CallNames();
  ASSERT_EQ(CountOf(names, "SendSP"), 1);
  ASSERT_EQ(CountOf(names, "SaveDeviceHistory"), 1);

  for (size_t failing = 0; failing < names.size(); ++failing) {
    SCOPED_TRACE("call " + std::to_string(failing) + ": " + names[failing]);
    const auto device = NewDevice();
    HostPrivate& host = device->host();
    host.fail_on_call[names[failing]] = OccurrenceOf(names, failing);

    EXPECT_THROW(Round(*device), standin::InjectedFault);
    EXPECT_EQ(host.CallNames(), std::vector<std::string>(
                                    names.begin(), names.begin() + failing + 1))
        << "nothing runs after the failing call";
    ASSERT_TRUE(device->data_mutex_.try_lock()) << "the mutex is released";
    device->data_mutex_.unlock();

    host.fail_on_call.clear();
    host.ClearCalls();
    EXPECT_NO_THROW(Round(*device));
    const std::vector<std::string> next = host.CallNames();
    EXPECT_EQ(CountOf(next, "SendSP"), 1) << "the next round publishes";
    EXPECT_EQ(CountOf(next, "SaveDeviceHistory"), 1) << "and saves";
    EXPECT_TRUE(device->pending_rules_.empty());
  }
}

std::string ScenarioName(
    const ::testing::TestParamInfo<std::tuple<size_t, size_t>>& info) {
  return std::string(scenarios::Modes()[std::get<0>(info.param)].name) + "_" +
         scenarios::Paths()[std::get<1>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(
    EveryModeAndPath, FaultInjectionTest,
    ::testing::Combine(::testing::Range<size_t>(0, scenarios::Modes().size()),
                       ::testing::Range<size_t>(0, scenarios::Paths().size())),
    ScenarioName);

}  // namespace
