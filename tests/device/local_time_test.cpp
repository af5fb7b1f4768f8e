// The local time that stamps a record: every instant as localtime_r gives it
// in the process's zone, across daylight-saving steps, zones with offsets of
// half and quarter hours, and zones that count leap seconds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "device/local_zone.h"
#include "tests/support/device_probe.h"
#include "tests/support/fake_clock.h"

namespace {

using boost::posix_time::ptime;

// The process's zone set to `zone` for the test's length.
class ScopedZone {
 public:
  explicit ScopedZone(const std::string& zone) {
    if (const char* previous = std::getenv("TZ")) previous_ = previous;
    setenv("TZ", zone.c_str(), 1);
    tzset();
  }
  ~ScopedZone() {
    if (previous_) {
      setenv("TZ", previous_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  std::optional<std::string> previous_;
};

// What localtime_r says, in the form the record is stamped from.
ptime LocaltimeR(std::time_t utc) {
  std::tm local{};
  localtime_r(&utc, &local);
  return ptime(boost::gregorian::date(local.tm_year + 1900, local.tm_mon + 1,
                                      local.tm_mday),
               boost::posix_time::time_duration(local.tm_hour, local.tm_min,
                                                local.tm_sec));
}

struct ZoneCase {
  const char* zone;
  std::time_t around;  // an offset change of the zone (UTC)
};

std::ostream& operator<<(std::ostream& out, const ZoneCase& c) {
  return out << c.zone << " @" << c.around;
}

class LocalZoneAgrees : public ::testing::TestWithParam<ZoneCase> {};

// Every second from two hours before the change to two hours after, in
// order, then a few far jumps back and forth (the system time set).
TEST_P(LocalZoneAgrees, WithLocaltimeREverySecondAroundAChange) {
  const ZoneCase& c = GetParam();
  const ScopedZone zone(c.zone);
  for (std::time_t t = c.around - 7200; t <= c.around + 7200; ++t) {
    ASSERT_EQ(local_zone::LocalOf(t), LocaltimeR(t)) << c.zone << " at " << t;
  }
  for (const std::time_t t :
       {c.around - std::time_t{86400} * 200, c.around + 1, c.around - 1,
        std::time_t{0}, c.around + std::time_t{86400} * 180 + 3599, c.around}) {
    ASSERT_EQ(local_zone::LocalOf(t), LocaltimeR(t)) << c.zone << " at " << t;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Zones, LocalZoneAgrees,
    ::testing::Values(
        // 2024-03-31 01:00 UTC: 02:00 CET becomes 03:00 CEST.
        ZoneCase{"Europe/Berlin", 1711846800},
        // 2024-10-27 01:00 UTC: 03:00 CEST goes back to 02:00 CET.
        ZoneCase{"Europe/Berlin", 1729990800},
        // 2024-04-06 15:00 UTC: half an hour back.
        ZoneCase{"Australia/Lord_Howe", 1712415600},
        // 1986-01-01 (+5:30 became +5:45).
        ZoneCase{"Asia/Kathmandu", 504901800},
        // No change for decades; the rule past the zone's last transition.
        ZoneCase{"Asia/Shanghai", 1711846800}, ZoneCase{"UTC", 1711846800},
        // A zone that counts leap seconds: its fields are not UTC plus an
        // offset (2016-12-31 leap).
        ZoneCase{"right/Europe/Berlin", 1483228826},
        // A POSIX rule without a database file.
        ZoneCase{"CET-1CEST,M3.5.0,M10.5.0/3", 1711846800},
        // Daylight time for five minutes inside one quarter hour: from
        // 2026-04-10 00:05 to 00:10 UTC.
        ZoneCase{"STD0DST-1,J100/0:05,J100/1:10", 1775779500}));

// Through the device's clock seam: the record of a round across Berlin's
// spring change carries the local time localtime_r gives, a round later
// the same.
TEST(LocalTimeStamp, RoundsAcrossADaylightSavingChangeAreStampedAsLocaltime) {
  const ScopedZone zone("Europe/Berlin");
  FakeSystemClock clock(1711846800 - 2);  // 01:59:58 CET
  DeviceProbe device;
  device.SetClock(clock);
  device.b_mode_ = 4;
  const PackedTime expected[] = {{2024, 3, 31, 1, 59, 58},
                                 {2024, 3, 31, 1, 59, 59},
                                 {2024, 3, 31, 3, 0, 0},
                                 {2024, 3, 31, 3, 0, 1}};
  for (const PackedTime& stamp : expected) {
    device.RoundDone();
    const GeneralTempHumid_Data_t record =
        probe::Published(device.host()).back();
    const PackedTime got = record.update_time;
    EXPECT_EQ(+got.year, +stamp.year);
    EXPECT_EQ(+got.month, +stamp.month);
    EXPECT_EQ(+got.day, +stamp.day);
    EXPECT_EQ(+got.hour, +stamp.hour);
    EXPECT_EQ(+got.minute, +stamp.minute);
    EXPECT_EQ(+got.second, +stamp.second);
    clock.Pass(std::chrono::seconds(1));
  }
}

}  // namespace
