// Analog change reporting: the absolute, percentage and periodic rules, the
// fall-back to the threshold id's settings, and what a report writes back.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <limits>

#include "device/alarms/change_report_rules.h"
#include "tests/support/device_probe.h"

namespace {

using Setting = SMDVDevice::BAOSetting;

// CheckAOReport takes the threshold id first and the signal id second. A test picks the path by
// where it stores a setting: under the signal id it is used directly, under the threshold id it is
// the fall-back.
constexpr char kThresholdId[] = "911643001001";
constexpr char kSignalId[] = "911143000001";

// A setting with one change rule on, measured from `last_value`.
Setting Moved(bool Setting::*enabled, float Setting::*delta, float last_value,
              float amount) {
  // The two member pointers choose the rule. The other switches keep their defaults, and the tests
  // need those to be off: otherwise a second rule could cause the report that a case credits to
  // this one.
  Setting s;
  s.*enabled = true;
  s.*delta = amount;
  s.last_value = last_value;
  return s;
}

// Absolute(20, 0.5f) gives a quiet band from 19.5 to 20.5 with both ends included. Those ends are
// exact in a float, so the cases at a bound do not depend on rounding.
Setting Absolute(float last_value, float delta) {
  return Moved(&Setting::absolute_enabled, &Setting::absolute_delta, last_value,
               delta);
}

// The delta is in percent of the last value: Percent(20, 10) allows a change of 2, so 18 to 22
// stays quiet.
Setting Percent(float last_value, float delta) {
  return Moved(&Setting::percent_enabled, &Setting::percent_delta, last_value,
               delta);
}

// Minutes may be fractional, so 1.5 means 90 seconds. A last report time of 0 stands for never
// reported.
Setting Periodic(float minutes, std::uint32_t last_report_time) {
  Setting s;
  s.periodic_enabled = true;
  s.period_minutes = minutes;
  s.last_report_time = last_report_time;
  return s;
}

// Floats are compared without a tolerance because an untouched or copied setting must hold the
// very same values. A setting field that is not listed here would go unchecked.
void ExpectSame(const Setting& a, const Setting& b) {
  EXPECT_EQ(a.absolute_enabled, b.absolute_enabled);
  EXPECT_EQ(a.absolute_delta, b.absolute_delta);
  EXPECT_EQ(a.percent_enabled, b.percent_enabled);
  EXPECT_EQ(a.percent_delta, b.percent_delta);
  EXPECT_EQ(a.periodic_enabled, b.periodic_enabled);
  EXPECT_EQ(a.period_minutes, b.period_minutes);
  EXPECT_EQ(a.last_report_time, b.last_report_time);
  EXPECT_EQ(a.last_value, b.last_value);
}

struct BoundCase {
  const char* label;
  Setting setting;
  float value;
  bool reports;
};

// GoogleTest prints a parameter through this operator, so a failed case shows its label instead of
// the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const BoundCase& c) {
  return out << c.label;
}

class ChangeReportBounds : public ::testing::TestWithParam<BoundCase> {};

TEST_P(ChangeReportBounds, ReportsOnlyBeyondTheBound) {
  const BoundCase& c = GetParam();
  DeviceProbe device;
  // Stored under the signal's own id, so the call has no need of the threshold id, and the map
  // must still hold one entry at the end.
  device.ao_settings_[kSignalId] = c.setting;
  // Read before the call so that the stored report time can be held between two clock readings.
  // Comparing with a single reading would fail whenever the second changes during the call.
  const std::time_t before = std::time(nullptr);

  EXPECT_EQ(device.CheckAOReport(kThresholdId, kSignalId, c.value), c.reports);

  const Setting& after = device.ao_settings_.at(kSignalId);
  if (c.reports) {
    // This must be an ASSERT: the next line indexes the first call, which does not exist if
    // nothing was reported.
    ASSERT_EQ(device.host().calls.size(), 1u);
    const standin::HostCall& call = device.host().calls[0];
    EXPECT_EQ(call.name, "CheckAOReport");
    EXPECT_EQ(call.args["id"].asString(), kSignalId);
    EXPECT_EQ(call.args["value"].asFloat(), c.value);
    EXPECT_EQ(after.last_value, c.value);
    EXPECT_GE(after.last_report_time, static_cast<std::uint32_t>(before));
    EXPECT_LE(after.last_report_time,
              static_cast<std::uint32_t>(std::time(nullptr)));
  } else {
    EXPECT_TRUE(device.host().calls.empty());
    // A quiet reading must not move the last value. If it did, a slow drift would never be
    // reported: from 20 with a delta of 0.5, the readings 20.3 and 20.6 would each look like a
    // small step.
    ExpectSame(after, c.setting);
  }
  EXPECT_EQ(device.ao_settings_.size(), 1u) << "no fall-back entry is made";
}

// The cases around -10 guard the sign of the band. Bounds computed as -10 * 1.1 and -10 * 0.9 put
// the upper one, -11, under the lower one, -9, and then even an unchanged -10 would lie beyond one
// of them. With a last value of 0 the percentage band has no width, so the smallest change
// reports.
INSTANTIATE_TEST_SUITE_P(
    Table, ChangeReportBounds,
    ::testing::Values(
        BoundCase{"absolute: at the upper bound", Absolute(20, 0.5f), 20.5f,
                  false},
        BoundCase{"absolute: at the lower bound", Absolute(20, 0.5f), 19.5f,
                  false},
        BoundCase{"absolute: above", Absolute(20, 0.5f), 20.6f, true},
        BoundCase{"absolute: below", Absolute(20, 0.5f), 19.4f, true},
        BoundCase{"absolute 0: unchanged", Absolute(20, 0), 20.0f, false},
        BoundCase{"absolute 0: any change", Absolute(20, 0), 19.99f, true},
        BoundCase{"percent: at the upper bound", Percent(20, 10), 22.0f, false},
        BoundCase{"percent: above", Percent(20, 10), 22.5f, true},
        BoundCase{"percent: at the lower bound", Percent(20, 10), 18.0f, false},
        BoundCase{"percent: below", Percent(20, 10), 17.5f, true},
        BoundCase{"percent of 0: unchanged", Percent(0, 10), 0.0f, false},
        BoundCase{"percent of 0: up", Percent(0, 10), 0.01f, true},
        BoundCase{"percent of 0: down", Percent(0, 10), -0.01f, true},
        // A negative last value keeps a real band: [-11, -9] around -10.
        BoundCase{"percent of -10: inside, colder", Percent(-10, 10), -10.5f,
                  false},
        BoundCase{"percent of -10: inside, warmer", Percent(-10, 10), -9.5f,
                  false},
        BoundCase{"percent of -10: unchanged", Percent(-10, 10), -10.0f, false},
        BoundCase{"percent of -10: at the cold bound", Percent(-10, 10), -11.0f,
                  false},
        BoundCase{"percent of -10: at the warm bound", Percent(-10, 10), -9.0f,
                  false},
        BoundCase{"percent of -10: beyond, colder", Percent(-10, 10), -11.5f,
                  true},
        BoundCase{"percent of -10: beyond, warmer", Percent(-10, 10), -8.5f,
                  true},
        BoundCase{"cold room at -18 holding steady", Percent(-18, 5), -18.2f,
                  false},
        BoundCase{"all rules off", Setting{}, 1000.0f, false},
        BoundCase{"periodic, never reported", Periodic(1, 0), 20.0f, true}));

TEST(ChangeReport, WithoutSettingsNothingHappens) {
  DeviceProbe device;
  // A delta of 0 around 0 would report 25 at once if this entry were used by mistake, so the
  // silence below shows that it was not.
  device.ao_settings_["911143200001"] = Absolute(0, 0);  // another signal
  EXPECT_FALSE(device.CheckAOReport(kThresholdId, kSignalId, 25.0f));
  EXPECT_TRUE(device.host().calls.empty());
  EXPECT_EQ(device.ao_settings_.size(), 1u);
  // The lookup itself must not leave an entry behind, as indexing a map with a missing key would.
  EXPECT_EQ(device.ao_settings_.count(kSignalId), 0u);
}

TEST(ChangeReport, SignalWithoutSettingsStartsFromACopyOfItsThresholdId) {
  DeviceProbe device;
  // The band is 15 to 25, so the first reading, 21, is quiet and the copy can be compared before a
  // report changes it. The percentage and period amounts are set although their rules are off, to
  // show that the copy takes these fields too.
  Setting threshold = Absolute(20, 5);
  threshold.percent_delta = 3;
  threshold.period_minutes = 7;
  threshold.last_report_time = 1234;
  device.ao_settings_[kThresholdId] = threshold;

  EXPECT_FALSE(device.CheckAOReport(kThresholdId, kSignalId, 21.0f));
  ASSERT_EQ(device.ao_settings_.count(kSignalId), 1u);
  ExpectSame(device.ao_settings_.at(kSignalId), threshold);

  // The copy is the signal's own from now on: later changes to the
  // threshold id's settings no longer reach it.
  device.ao_settings_[kThresholdId].absolute_delta = 100;
  // 30 is 10 away from 20: beyond the copied delta of 5, but within the 100 just given to the
  // threshold id. A report therefore proves that the signal's own copy was used.
  EXPECT_TRUE(device.CheckAOReport(kThresholdId, kSignalId, 30.0f));
  EXPECT_EQ(device.ao_settings_.at(kSignalId).last_value, 30.0f);
  // A report writes back to the signal's entry only. Were the shared entry changed, the next
  // signal to copy it would start from another signal's value.
  EXPECT_EQ(device.ao_settings_.at(kThresholdId).last_value, 20.0f);
  EXPECT_EQ(device.host().CallsNamed("CheckAOReport").at(0).args["id"],
            kSignalId);
}

TEST(ChangeReport, CopiedPeriodicSettingWithoutReportTimeReportsAtOnce) {
  DeviceProbe device;
  device.ao_settings_[kThresholdId] = Periodic(5, 0);
  // The copy is made and judged within the same call. Its report time of 0 makes the age far
  // longer than five minutes.
  EXPECT_TRUE(device.CheckAOReport(kThresholdId, kSignalId, 18.0f));
  EXPECT_EQ(device.host().CallsNamed("CheckAOReport").size(), 1u);
}

TEST(ChangeReport, EachCallMeasuresFromTheLastReport) {
  DeviceProbe device;
  // The report at 21 moves the band from 19.5..20.5 to 20.5..21.5. So 21.3 and 20.7 are quiet
  // although both are beyond the old band, and 20.4 reports although it is inside the old one.
  device.ao_settings_[kSignalId] = Absolute(20, 0.5f);
  EXPECT_TRUE(device.CheckAOReport(kThresholdId, kSignalId, 21.0f));
  EXPECT_FALSE(device.CheckAOReport(kThresholdId, kSignalId, 21.3f))
      << "compared with the value just reported, not with 20";
  EXPECT_FALSE(device.CheckAOReport(kThresholdId, kSignalId, 20.7f));
  EXPECT_TRUE(device.CheckAOReport(kThresholdId, kSignalId, 20.4f));
  EXPECT_EQ(device.host().CallsNamed("CheckAOReport").size(), 2u);
}

// The periodic rule as the device applies it with the system clock: `age`
// seconds after the last report. Repeated when the clock's second changed
// during the call, so the device saw exactly that age.
bool ReportsAtAge(float minutes, std::int64_t age) {
  for (;;) {
    // Each attempt needs a fresh device, since a report in the discarded attempt has already
    // overwritten the last report time.
    DeviceProbe device;
    const std::time_t now = std::time(nullptr);
    device.ao_settings_[kSignalId] =
        Periodic(minutes, static_cast<std::uint32_t>(now - age));
    const bool reported = device.CheckAOReport(kThresholdId, kSignalId, 20.0f);
    if (std::time(nullptr) == now) return reported;
  }
}

TEST(ChangeReportPeriod, OneMinuteIsHonouredToTheSecond) {
  EXPECT_FALSE(ReportsAtAge(1, 59));
  EXPECT_FALSE(ReportsAtAge(1, 60)) << "the period must be exceeded";
  EXPECT_TRUE(ReportsAtAge(1, 61));
  EXPECT_TRUE(ReportsAtAge(1, 128));
}

TEST(ChangeReportPeriod, AfterTheClockWasSetBackTheNextReadingReportsOnce) {
  DeviceProbe device;
  const auto now = static_cast<std::uint32_t>(std::time(nullptr));
  // Here the age is negative. Subtracted as unsigned 32-bit numbers it would wrap to a huge one,
  // and taken as signed it would stay below the period for an hour.
  device.ao_settings_[kSignalId] = Periodic(1, now + 3600);  // set back 1 h

  EXPECT_TRUE(device.CheckAOReport(kThresholdId, kSignalId, 20.0f));
  const std::uint32_t reported =
      device.ao_settings_.at(kSignalId).last_report_time;
  EXPECT_GE(reported, now);
  EXPECT_LT(reported, now + 3600) << "the period starts again from now";
  // The first report stored the current time, so the age is now about 0 seconds against a period
  // of 60.
  EXPECT_FALSE(device.CheckAOReport(kThresholdId, kSignalId, 20.0f));
  EXPECT_EQ(device.host().CallsNamed("CheckAOReport").size(), 1u);
}

struct PeriodCase {
  std::int64_t now;
  std::int64_t last_report_time;
  float minutes;
  bool fires;
};

// The rule is called directly with a given time, so no clock is involved. Seconds must stay whole
// numbers: near 1.7 billion neighbouring floats are 128 apart, too coarse to tell 60 seconds from
// 61.
TEST(ChangeReportPeriod, ExactWholeSecondsAtAnyEpochTime) {
  constexpr std::int64_t k2038 = std::int64_t{1} << 31;  // past int32
  constexpr std::int64_t kLastUint32 = std::numeric_limits<uint32_t>::max();
  // Each period has a case at its exact length and one a second later: 1.5 minutes is quiet at 90
  // and fires at 91. A period of 0 still needs one full second to pass.
  const PeriodCase cases[] = {
      {1'700'000'060, 1'700'000'000, 1, false},
      {1'700'000'061, 1'700'000'000, 1, true},
      {k2038 + 60, k2038, 1, false},
      {k2038 + 61, k2038, 1, true},
      {k2038 + 10, k2038 - 100, 1, true},
      {kLastUint32, kLastUint32 - 90, 1.5f, false},
      {kLastUint32, kLastUint32 - 91, 1.5f, true},
      {1'700'000'030, 1'700'000'000, 0.5f, false},
      {1'700'000'031, 1'700'000'000, 0.5f, true},
      {1'700'000'001, 1'700'000'000, 0, true},
      {1'700'000'000, 1'700'000'000, 0, false},
      // A last report in the future: the clock was set back since, and the
      // time until it would come back is no period. Due at once.
      {1'700'000'000, 1'700'000'100, 1, true},
      {1'700'000'000, 1'700'003'600, 1, true},
      {1'700'000'000, 1'700'000'001, 60, true},
  };
  for (const PeriodCase& c : cases) {
    const Setting setting =
        Periodic(c.minutes, static_cast<std::uint32_t>(c.last_report_time));
    EXPECT_EQ(change_report::PeriodicRuleFires(setting, c.now), c.fires)
        << "now " << c.now << ", last " << c.last_report_time << ", "
        << c.minutes << " min";
  }
}

}  // namespace
