// The loaded plug-in stamps each round with the local time the C library
// gives at that moment in the process's zone: after the host switches the
// zone, and through an offset change that falls inside a quarter hour.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include <json/value.h>

#include "device/record_bytes.h"
#include "tests/support/fixed_system_time.h"
#include "tests/support/loaded_plugin.h"
#include "tests/support/stamp_text.h"

namespace {

// One device of the loaded plug-in; the process's zone and clock are given
// back as they were when the test ends.
class HostZone : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* zone = std::getenv("TZ")) saved_zone_ = zone;
    device_ = plugin_.NewDevice();
    ASSERT_NE(device_, nullptr);
    device_->Init({}, 7, Json::Value());
  }

  void TearDown() override {
    fixed_system_time::Release();
    if (saved_zone_) {
      setenv("TZ", saved_zone_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  static void SwitchZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

  // The stamps of the record a round at `utc` publishes and saves.
  struct Stamps {
    std::string published;
    std::string saved;
  };
  Stamps RoundAt(std::int64_t utc) {
    fixed_system_time::Set(utc);
    device_->host_private().ClearCalls();
    const GeneralTempHumid_Data_t record{7, 21.5f, 40.0f, {}};
    EXPECT_TRUE(device_->LoadFromCache(
        reinterpret_cast<const unsigned char*>(&record), sizeof record));
    Stamps stamps;
    const auto sent = device_->host_private().CallsNamed("SendSP");
    const auto saved = device_->host_private().CallsNamed("SaveDeviceHistory");
    if (!sent.empty()) {
      stamps.published =
          StampText(RecordFromBytes(sent.back().bytes).value_or(record));
    }
    if (!saved.empty()) {
      stamps.saved =
          StampText(RecordFromBytes(saved.back().bytes).value_or(record));
    }
    return stamps;
  }

  LoadedPlugin plugin_;
  std::unique_ptr<SMDSPDevice> device_;
  std::optional<std::string> saved_zone_;
};

struct Instant {
  std::int64_t utc;
  const char* local;  // the record's stamp
};

// 2026-12-19 03:16:14 UTC.
constexpr std::int64_t kDecemberNight = 1797650174;

TEST_F(HostZone, ASwitchedZoneStampsTheNextRound) {
  struct Step {
    const char* zone;  // TZ from this round on
    Instant instant;
  };
  const Step steps[] = {
      {"Europe/Berlin", {kDecemberNight, "2026-12-19 04:16:14"}},
      {"America/New_York", {kDecemberNight + 1, "2026-12-18 22:16:15"}},
      {"America/New_York", {kDecemberNight + 2, "2026-12-18 22:16:16"}},
      {"Asia/Kathmandu", {kDecemberNight + 3, "2026-12-19 09:01:17"}},
      {"Europe/Berlin", {kDecemberNight + 4, "2026-12-19 04:16:18"}},
  };
  for (const Step& step : steps) {
    SwitchZone(step.zone);
    const Stamps stamps = RoundAt(step.instant.utc);
    EXPECT_EQ(stamps.published, step.instant.local) << step.zone;
    EXPECT_EQ(stamps.saved, step.instant.local) << step.zone;
  }
}

// Daylight time (one hour east) from 00:05 to 00:10 UTC on 2026-04-10, the
// 100th day; the quarter hour that holds it starts and ends in standard
// time.
TEST_F(HostZone, AnOffsetChangeInsideAQuarterHourIsStampedAsItFalls) {
  constexpr std::int64_t kQuarter = 1775779200;  // 2026-04-10 00:00:00 UTC
  SwitchZone("STD0DST-1,J100/0:05,J100/1:10");
  const Instant instants[] = {
      {kQuarter, "2026-04-10 00:00:00"},
      {kQuarter + 299, "2026-04-10 00:04:59"},
      {kQuarter + 300, "2026-04-10 01:05:00"},
      {kQuarter + 450, "2026-04-10 01:07:30"},
      {kQuarter + 599, "2026-04-10 01:09:59"},
      {kQuarter + 600, "2026-04-10 00:10:00"},
      {kQuarter + 899, "2026-04-10 00:14:59"},
      {kQuarter + 450, "2026-04-10 01:07:30"},  // the clock set back
  };
  for (const Instant& instant : instants) {
    const Stamps stamps = RoundAt(instant.utc);
    EXPECT_EQ(stamps.published, instant.local) << "@" << instant.utc;
    EXPECT_EQ(stamps.saved, instant.local) << "@" << instant.utc;
  }
}

}  // namespace
