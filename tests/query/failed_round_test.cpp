// Value queries after a round that a host call ended: the round's reading is
// ready before the host packs its stamp, so whichever host call throws, the
// queries serve the values of that round, on the first round too.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "host/stand_in/get_ttime_hooks.h"
#include "tests/support/device_probe.h"
#include "tests/support/fake_clock.h"

namespace {

struct Answer {
  std::optional<float> value;
  std::string refusal;
  bool operator==(const Answer&) const = default;
};

void PrintTo(const Answer& answer, std::ostream* out) {
  if (answer.value) *out << *answer.value;
  *out << " \"" << answer.refusal << "\"";
}

Answer Ask(const VDeviceInterface& device, const std::string& name) {
  try {
    return {device.Get_Value(0, name), {}};
  } catch (const std::out_of_range& refused) {
    return {std::nullopt, refused.what()};
  }
}

struct FailedRoundCase {
  const char* failing;  // the host call that throws; "get_ttime" included
  int on_round;         // 1: the device's first round
};

TEST(FailedRoundQuery, TheRoundsReadingIsServedWhicheverHostCallThrows) {
  const FailedRoundCase cases[] = {
      {"get_ttime", 1},
      {"get_ttime", 2},
      {"SendSP", 1},
      {"Reset", 1},
      {"CheckThreshold", 1},
      {"DoBatchCheckThreshold", 1},
      {"SaveDeviceHistory", 1},
  };
  for (const FailedRoundCase& c : cases) {
    SCOPED_TRACE(std::string(c.failing) + " on round " +
                 std::to_string(c.on_round));
    FakeClock clock;
    DeviceProbe device;
    device.SetClock(clock);
    device.b_mode_ = 4;
    standin::GetTtimeHooks ttime;
    const standin::ScopedGetTtimeHooks ttime_scope(ttime);
    const auto round = [&device](float temperature, float humidity) {
      GeneralTempHumid_Data_t record{};
      record.temperature = temperature;
      record.humidity = humidity;
      device.LoadFromCache(probe::BytesOf(record));
    };
    for (int earlier = 1; earlier < c.on_round; ++earlier) round(20.0f, 30.0f);

    if (std::string(c.failing) == "get_ttime") {
      ttime.fail_on_call = ttime.calls + 1;
    } else {
      device.host().fail_on_call[c.failing] =
          device.host().call_counts[c.failing] + 1;
    }
    EXPECT_THROW(round(23.5f, 45.25f), standin::InjectedFault);
    EXPECT_EQ(Ask(device, "value"), (Answer{23.5f, {}}));
    EXPECT_EQ(Ask(device, "humid"), (Answer{45.25f, {}}));

    clock.Pass(std::chrono::seconds(61));
    EXPECT_EQ(Ask(device, "value"), (Answer{std::nullopt, "数据已超时"}))
        << "aged from the failed round";
  }
}

}  // namespace
