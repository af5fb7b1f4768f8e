// Round completion: what a round hands the host, in which order, and how it
// behaves when the host throws.
#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "tests/support/device_probe.h"

namespace {

using boost::posix_time::ptime;
using boost::posix_time::second_clock;

// Host calls made by the alarm passes, which other tests cover.
const std::vector<std::string> kAlarmCalls = {
    "CheckThreshold", "CheckThresholdBool", "CheckAOReport"};

// Each test gets a new device and host, so call lists and injected settings do not carry over.
// Temperature and humidity are values a float holds exactly, which lets the tests compare them
// with plain equality.
struct RoundTest : ::testing::Test {
  DeviceProbe device;

  void SetUp() override {
    device.b_mode_ = 4;  // a mode with no mode-specific passes
    device.data_.data_id = 42;
    device.data_.temperature = 21.5f;
    device.data_.humidity = 40.25f;
  }

  // CheckAOReport is left out: the batch size expected below grows with the two threshold calls
  // alone.
  int ThresholdCalls() {
    return static_cast<int>(
        device.host().CallsNamed("CheckThreshold").size() +
        device.host().CallsNamed("CheckThresholdBool").size());
  }
};

TEST_F(RoundTest, PublishesChecksBatchesAndSavesInThatOrder) {
  device.host().rules_per_check = 2;
  device.host().batch_result = true;
  // Queued before the round starts, so it shows that a round adds to the waiting rules and submits
  // them together instead of starting from an empty list.
  device.pending_rules_.push_back({"preset", "rule", 1.0f, false});

  // Drops what was printed so far, so that the text searched below is the round's own.
  device.diagnostics.Take();
  // Both bounds come from the whole-second clock because the stamp has no fraction: a finer
  // "before" of 10:00:05.7 would be later than a correct stamp of 10:00:05.
  const ptime before = second_clock::local_time();
  device.RoundDone();
  const ptime after = second_clock::local_time();
  const std::string out = device.diagnostics.Take();

  // The alarm calls are filtered out, which leaves the fixed steps of the round to compare in
  // order.
  EXPECT_EQ(
      probe::CallNamesWithout(device.host(), kAlarmCalls),
      (std::vector<std::string>{"SendSP", "Reset", "DoBatchCheckThreshold",
                                "SaveDeviceHistory"}));
  const auto sent = device.host().CallsNamed("SendSP").at(0);
  EXPECT_EQ(sent.args["type"].asInt(), 5185);
  EXPECT_EQ(sent.args["len"].asUInt(), 19u);
  EXPECT_FALSE(sent.args["flag"].asBool());
  const auto saved = device.host().CallsNamed("SaveDeviceHistory").at(0);
  EXPECT_EQ(saved.args["len"].asUInt(), 19u);
  // Equal bytes mean the record was stamped before it was sent and that no pass between the send
  // and the save altered it.
  EXPECT_EQ(saved.bytes, sent.bytes);
  EXPECT_EQ(saved.bytes, probe::BytesOf(device.data_));

  // One rule was queued beforehand and each threshold call adds rules_per_check = 2, so two calls
  // would give 1 + 2 * 2 = 5. Counting the calls keeps the test independent of how many checks the
  // mode makes.
  const int batched = 1 + 2 * ThresholdCalls();
  EXPECT_EQ(device.host()
                .CallsNamed("DoBatchCheckThreshold")
                .at(0)
                .args["count"]
                .asInt(),
            batched);
  // The newline ends the number, so an expected 5 does not match a printed 53.
  EXPECT_NE(out.find("rvSize is " + std::to_string(batched) + "\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(device.pending_rules_.empty());
  EXPECT_TRUE(device.threshold_flag_);
  EXPECT_EQ(device.round_status_, 1);
  EXPECT_TRUE(device.data_ready_);

  // Stamped to the whole second with the local time of the round.
  EXPECT_GE(device.last_update_, before);
  EXPECT_LE(device.last_update_, after);
  EXPECT_EQ(device.last_update_.time_of_day().fractional_seconds(), 0);
  // Decoded from the bytes the host received, so the checks cover what was sent and not just the
  // device's own copy.
  const auto record = probe::RecordOf(sent.bytes);
  // The unary plus makes a copy of the field: EXPECT_EQ takes its arguments by reference, which
  // must not bind to a misaligned member of a packed record.
  EXPECT_EQ(+record.data_id, 42u);
  EXPECT_EQ(+record.temperature, 21.5f);
  EXPECT_EQ(+record.humidity, 40.25f);
  // The expected fields come from the device's stamp, not from a new clock reading, so a second or
  // a midnight passing meanwhile cannot fail the test.
  const auto date = device.last_update_.date();
  const auto clock = device.last_update_.time_of_day();
  EXPECT_EQ(+record.update_time.year, date.year());
  EXPECT_EQ(+record.update_time.month, date.month().as_number());
  EXPECT_EQ(+record.update_time.day, date.day());
  EXPECT_EQ(+record.update_time.hour, clock.hours());
  EXPECT_EQ(+record.update_time.minute, clock.minutes());
  EXPECT_EQ(+record.update_time.second, clock.seconds());
}

TEST_F(RoundTest, EmptyBatchIsStillSubmittedAndPrinted) {
  device.diagnostics.Take();
  device.RoundDone();
  const std::string out = device.diagnostics.Take();
  EXPECT_NE(out.find("rvSize is 0\n"), std::string::npos) << out;
  EXPECT_EQ(device.host()
                .CallsNamed("DoBatchCheckThreshold")
                .at(0)
                .args["count"]
                .asInt(),
            0);
  EXPECT_FALSE(device.threshold_flag_);
}

TEST_F(RoundTest, BatchResultIsOnlyOredIntoTheFlag) {
  device.host().batch_result = false;
  // OR-ing false into a true flag would leave it true, so ending with false shows that the round
  // cleared it first.
  device.threshold_flag_ = true;
  device.RoundDone();
  EXPECT_FALSE(device.threshold_flag_) << "the flag is cleared before the "
                                          "passes and the batch said false";
}

// Where each mode's alarm passes sit in a round: after the reset, before the
// batch check. Every mode has something configured to call the host with.
struct ModeRound {
  int mode;
  std::vector<std::string> calls;
};

// GoogleTest prints a failing parameter through this operator; it has to be in the namespace of
// ModeRound to be found.
std::ostream& operator<<(std::ostream& out, const ModeRound& c) {
  return out << "mode " << c.mode;
}

class RoundOrderByMode : public ::testing::TestWithParam<ModeRound> {};

TEST_P(RoundOrderByMode, AlarmPassesRunBetweenResetAndTheBatchCheck) {
  DeviceProbe device;
  device.b_mode_ = GetParam().mode;
  for (const char* id :
       {"111200070010", "111200060010", "111200080010", "111200090010",
        "111200050010", "017010", "017011", "017012", "017013", "017014"}) {
    device.alarm_level_map_[id] = 1;
  }
  // The last value lies far from the device's readings, so a change is there to report. Of the
  // lists below, mode 1's alone contains CheckAOReport.
  SMDVDevice::BAOSetting always;
  always.absolute_enabled = true;
  always.last_value = -1000.0f;
  device.ao_settings_["911143000001"] = always;
  device.ai_rule_map_["温度"] = {"911143500001", "机房温度"};
  device.up_threshold_map_["温度"] = {"T001", 30.0f, 28.0f, false, 1};

  device.RoundDone();
  // Compared unfiltered, so an extra, missing or misplaced alarm call fails as well.
  EXPECT_EQ(device.host().CallNames(), GetParam().calls);
}

const std::string kCT = "CheckThreshold";
const std::string kBool = "CheckThresholdBool";

INSTANTIATE_TEST_SUITE_P(
    EveryMode, RoundOrderByMode,
    ::testing::Values(
        // Fixed table (one change report), then the rule-file row.
        ModeRound{1,
                  {"SendSP", "Reset", kCT, kCT, kCT, "CheckAOReport", kCT, kCT,
                   kCT, kCT, "DoBatchCheckThreshold", "SaveDeviceHistory"}},
        ModeRound{2,
                  {"SendSP", "Reset", kCT, kCT, kBool, kBool, kBool, kBool,
                   kBool, "DoBatchCheckThreshold", "SaveDeviceHistory"}},
        ModeRound{3,
                  {"SendSP", "Reset", kCT, kCT, kBool, kBool, kBool, kBool,
                   kBool, "DoBatchCheckThreshold", "SaveDeviceHistory"}},
        // The basic checks, then the threshold map.
        ModeRound{5,
                  {"SendSP", "Reset", kCT, kCT, kBool, "DoBatchCheckThreshold",
                   "SaveDeviceHistory"}},
        ModeRound{7,
                  {"SendSP", "Reset", kCT, kCT, "DoBatchCheckThreshold",
                   "SaveDeviceHistory"}}));

// Every host call of a round may throw: the exception reaches the caller,
// the steps after it do not run, the device's lock is free and the next
// round completes.
class RoundFaultTest : public ::testing::TestWithParam<const char*> {};

TEST_P(RoundFaultTest, HostErrorLeavesTheRoundAndTheNextRoundCompletes) {
  DeviceProbe device;
  device.b_mode_ = 4;
  device.host().fail_on_call[GetParam()] = 1;
  // When SendSP throws, no check has run yet, so this rule is what keeps the list from being empty
  // for a trivial reason.
  device.pending_rules_.push_back({"preset", "rule", 1.0f, false});

  EXPECT_THROW(device.RoundDone(), standin::InjectedFault);

  const auto names = device.host().CallNames();
  // The host records a call before it throws, so the failing call is the last name in the list.
  EXPECT_EQ(names.back(), GetParam()) << "nothing ran after the throw";
  EXPECT_EQ(device.host().CallsNamed("SaveDeviceHistory").size(),
            std::string(GetParam()) == "SaveDeviceHistory" ? 1u : 0u);
  // This holds for a throwing SaveDeviceHistory too, so the list is cleared after the last host
  // call of the round.
  EXPECT_FALSE(device.pending_rules_.empty()) << "not cleared after a throw";
  // ASSERT ends the test if the lock is not obtained, since unlocking a mutex that is not owned is
  // undefined.
  ASSERT_TRUE(device.data_mutex_.try_lock());
  device.data_mutex_.unlock();

  device.host().fail_on_call.clear();
  // Without this the SaveDeviceHistory case would count two saves below, the failed one and the
  // new one.
  device.host().ClearCalls();
  device.RoundDone();
  EXPECT_EQ(device.host().CallsNamed("SaveDeviceHistory").size(), 1u);
  EXPECT_TRUE(device.pending_rules_.empty());
}

INSTANTIATE_TEST_SUITE_P(EveryHostCall, RoundFaultTest,
                         ::testing::Values("SendSP", "Reset",
                                           "DoBatchCheckThreshold",
                                           "SaveDeviceHistory"));

}  // namespace
