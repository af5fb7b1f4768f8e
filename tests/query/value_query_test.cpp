// Value queries: readiness, then age, then the name, each refused with its
// own fixed message.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "tests/support/device_probe.h"
#include "tests/support/fake_clock.h"

namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The value served, or the refusal's message. Any other exception fails the
// test.
struct Answer {
  std::optional<float> value;
  std::string refusal;
};

Answer Ask(const VDeviceInterface& device, const std::string& name) {
  try {
    return {device.Get_Value(0, name), {}};
  } catch (const std::out_of_range& refused) {
    return {std::nullopt, refused.what()};
  }
}

struct ValueQueryTest : ::testing::Test {
  FakeClock clock;
  DeviceProbe device;

  void SetUp() override {
    device.SetClock(clock);
    device.b_mode_ = 4;  // a mode with no mode-specific passes
  }

  // A round that publishes 23.5 °C and 45.25 %RH.
  void Round() {
    GeneralTempHumid_Data_t record{};
    record.temperature = 23.5f;
    record.humidity = 45.25f;
    ASSERT_TRUE(device.LoadFromCache(probe::BytesOf(record)));
  }
};

const char* const kNames[] = {"value", "911143000001", "humid", "humidity", ""};

TEST_F(ValueQueryTest, NothingIsServedBeforeTheFirstReading) {
  for (const char* name : kNames) {
    EXPECT_EQ(Ask(device, name).refusal, "数据未就绪") << name;
  }
  DeviceProbe fresh;
  EXPECT_EQ(Ask(fresh, "value").refusal, "数据未就绪");
}

TEST_F(ValueQueryTest, ServedForSixtySecondsThenTimedOutForEveryName) {
  struct Case {
    const char* label;
    seconds wall_clock_set_by;  // after the round
    milliseconds elapsed;       // then
    bool fresh;
  };
  const Case cases[] = {
      {"at the round", seconds(0), milliseconds(0), true},
      {"60 s later", seconds(0), seconds(60), true},
      {"60.999 s later", seconds(0), milliseconds(60'999), true},
      {"61 s later", seconds(0), seconds(61), false},
      {"an hour later", seconds(0), hours(1), false},
      {"clock set back 30 s", seconds(-30), milliseconds(0), true},
      {"clock set back a day", hours(-24), milliseconds(0), true},
      // The age is the time that passed, whatever the wall clock shows.
      {"clock set back 1 h, 61 s later", hours(-1), seconds(61), false},
      {"clock set back 1 h, an hour later", hours(-1), hours(1), false},
      {"clock set back 1 h, 5 s later", hours(-1), seconds(5), true},
      {"clock set forward 1 h, 5 s later", hours(1), seconds(5), true},
      {"clock set forward 1 h, 61 s later", hours(1), seconds(61), false},
  };
  for (const Case& c : cases) {
    Round();
    clock.SetWallClockBy(c.wall_clock_set_by);
    clock.Pass(c.elapsed);
    EXPECT_EQ(Ask(device, "value").value,
              c.fresh ? std::optional<float>(23.5f) : std::nullopt)
        << c.label;
    EXPECT_EQ(Ask(device, "bogus").refusal,
              c.fresh ? "错误的索引号" : "数据已超时")
        << c.label;
  }
}

// The age is the query's whole second less the round's, whatever part of
// its second the round fell in: a round late in its second is refused
// sooner after it than one early in its second.
TEST(ValueQueryAge, CountsWholeSecondsOfTheRoundAndTheQuery) {
  struct Case {
    milliseconds round_into_its_second;
    milliseconds elapsed;
    bool fresh;
  };
  const Case cases[] = {
      {milliseconds(0), seconds(60), true},
      {milliseconds(0), milliseconds(60'999), true},
      {milliseconds(0), seconds(61), false},
      {milliseconds(999), seconds(60), true},
      {milliseconds(999), milliseconds(60'001), false},
      {milliseconds(999), milliseconds(1), true},
      {milliseconds(500), milliseconds(60'499), true},
      {milliseconds(500), milliseconds(60'500), false},
  };
  for (const Case& c : cases) {
    FakeClock clock;
    clock.Pass(c.round_into_its_second);
    DeviceProbe device;
    device.SetClock(clock);
    device.b_mode_ = 4;
    ASSERT_TRUE(device.LoadFromCache(
        probe::BytesOf(GeneralTempHumid_Data_t{0, 23.5f, 45.25f, {}})));
    clock.Pass(c.elapsed);
    const Answer answer = Ask(device, "humid");
    EXPECT_EQ(answer.value,
              c.fresh ? std::optional<float>(45.25f) : std::nullopt)
        << "round " << c.round_into_its_second.count()
        << " ms into its second, " << c.elapsed.count() << " ms later";
    EXPECT_EQ(answer.refusal, c.fresh ? "" : "数据已超时");
  }
}

TEST_F(ValueQueryTest, NamesAreMatchedExactlyOrByTheNineCharacterPrefix) {
  struct Case {
    const char* name;
    std::optional<float> value;
  };
  const Case cases[] = {
      {"value", 23.5f},
      {"911143000", 23.5f},
      {"911143000001", 23.5f},
      {"911143000 anything", 23.5f},
      {"humid", 45.25f},
      {"91114300", std::nullopt},
      {"911143001001", std::nullopt},
      {"value ", std::nullopt},
      {"Value", std::nullopt},
      {"humidity", std::nullopt},
      {"Humid", std::nullopt},
      {"", std::nullopt},
  };
  Round();
  for (const Case& c : cases) {
    const Answer answer = Ask(device, c.name);
    EXPECT_EQ(answer.value, c.value) << '"' << c.name << '"';
    if (!c.value) {
      EXPECT_EQ(answer.refusal, "错误的索引号") << c.name;
    }
  }
}

}  // namespace
