// Rounds of the loaded plug-in under a clock past 2038-01-19 03:14:07 UTC,
// the last second a 32-bit time_t holds. The program answers the C
// library's `time` itself (tests/support/fixed_system_time.h): a plug-in
// that called the 32-bit clock would read the real one and fail these
// tests.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <ostream>
#include <stdexcept>
#include <string>

#include <json/value.h>

#include "device/record_bytes.h"
#include "host/stand_in/host_tables.h"
#include "tests/support/fixed_system_time.h"
#include "tests/support/loaded_plugin.h"
#include "tests/support/stamp_text.h"

namespace {

struct Instant {
  const char* name;
  std::int64_t epoch_seconds;
  const char* zone;   // TZ, in the POSIX form that needs no zone files
  const char* local;  // the record's time stamp
};

void PrintTo(const Instant& instant, std::ostream* out) {
  *out << instant.name;
}

const Instant kInstants[] = {
    {"FirstSecondPast32Bits", 2147483648, "UTC0", "2038-01-19 03:14:08"},
    {"LeapDay2040", 2214129600, "UTC0", "2040-02-29 12:00:00"},
    {"LeapDay2040EightHoursEast", 2214129600, "<+08>-8", "2040-02-29 20:00:00"},
    {"NewYear2050FiveHoursWest", 2524622400, "<-05>5", "2049-12-31 23:00:00"},
};

constexpr char kTemperatureSignal[] = "911143000001";

class ClockPast2038 : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = plugin_.NewDevice();
    ASSERT_NE(device_, nullptr);
    device_->Init({}, 7, Json::Value());
  }

  void TearDown() override {
    fixed_system_time::Release();
    unsetenv("TZ");
    tzset();
  }

  static void SetClock(std::int64_t epoch_seconds, const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
    fixed_system_time::Set(epoch_seconds);
  }

  // A simulated sensor publishes at every poll; mode 1 makes a change report
  // of the temperature signal whenever its period has passed.
  void Configure(float period_minutes) {
    Json::Value tables;
    Json::Value& report = tables["ao_settings"][kTemperatureSignal];
    report["periodic_enabled"] = true;
    report["period_minutes"] = period_minutes;
    standin::ApplyHostTables(*device_, tables);
    Json::Value settings;
    settings["appSetting"]["sim"] = 1;
    settings["appSetting"]["b_mode"] = 1;
    ASSERT_TRUE(device_->InitSetting(settings));
    device_->host_private().ClearCalls();
  }

  GeneralTempHumid_Data_t LastPublished() const {
    const auto sent = device_->host_private().CallsNamed("SendSP");
    if (sent.empty()) return {};
    return RecordFromBytes(sent.back().bytes)
        .value_or(GeneralTempHumid_Data_t{});
  }

  int ReportsOfTemperature() const {
    int reports = 0;
    for (const auto& call :
         device_->host_private().CallsNamed("CheckAOReport")) {
      reports += call.args["id"].asString() == kTemperatureSignal ? 1 : 0;
    }
    return reports;
  }

  LoadedPlugin plugin_;
  std::unique_ptr<SMDSPDevice> device_;
};

class ClockPast2038Stamp : public ClockPast2038,
                           public ::testing::WithParamInterface<Instant> {};

TEST_P(ClockPast2038Stamp, RoundIsStampedWithItsLocalTimeAndServed) {
  const Instant& instant = GetParam();
  Configure(60.0f);
  SetClock(instant.epoch_seconds, instant.zone);
  device_->RefreshStatus();

  EXPECT_EQ(StampText(LastPublished()), instant.local);
  EXPECT_EQ(device_->host_private().CallsNamed("SaveDeviceHistory").size(), 1u);

  // A reading's age is measured on the monotonic clock, which the wall
  // clock's instant, before or after 2038, does not move: the reading is
  // served, and stays fresh when only the wall clock steps on.
  EXPECT_EQ(device_->Get_Value(0, "value"), 24.5f);
  EXPECT_EQ(device_->Get_Value(0, "humid"), 36.0f);
  SetClock(instant.epoch_seconds + 61, instant.zone);
  EXPECT_EQ(device_->Get_Value(0, "value"), 24.5f);
}

INSTANTIATE_TEST_SUITE_P(Instants, ClockPast2038Stamp,
                         ::testing::ValuesIn(kInstants), [](const auto& test) {
                           return std::string(test.param.name);
                         });

// The first round reports (no report was ever made); the next report comes
// once a minute has passed since it, measured on the clock past 2038.
TEST_F(ClockPast2038, PeriodicChangeReportsKeepTheirPeriod) {
  Configure(1.0f);
  const std::int64_t start = 2214129600;  // 2040-02-29 12:00:00 UTC
  const struct {
    std::int64_t after_seconds;
    int reports;
  } rounds[] = {{0, 1}, {30, 1}, {60, 1}, {61, 2}, {100, 2}, {122, 3}};
  for (const auto& round : rounds) {
    SCOPED_TRACE("round " + std::to_string(round.after_seconds) +
                 " s after the first");
    SetClock(start + round.after_seconds, "UTC0");
    device_->RefreshStatus();
    EXPECT_EQ(ReportsOfTemperature(), round.reports);
  }
}

}  // namespace
