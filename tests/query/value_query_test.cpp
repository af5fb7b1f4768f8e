// Value queries: readiness, then age, then the name, each refused with its
// own fixed message.
#include <gtest/gtest.h>

#include <optional>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "tests/support/device_probe.h"

namespace {

using boost::posix_time::ptime;
using boost::posix_time::second_clock;
using boost::posix_time::seconds;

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

// Asks with the last round `age` seconds in the past; asks again when the
// clock's second changed meanwhile, so the device saw exactly that age.
Answer AskAtAge(DeviceProbe& device, long age, const std::string& name) {
  for (;;) {
    const ptime now = second_clock::local_time();
    device.last_update_ = now - seconds(age);
    Answer answer = Ask(device, name);
    if (second_clock::local_time() == now) return answer;
  }
}

struct ValueQueryTest : ::testing::Test {
  DeviceProbe device;

  void SetUp() override {
    device.data_ready_ = true;
    device.data_.temperature = 23.5f;
    device.data_.humidity = 45.25f;
  }
};

const char* const kNames[] = {"value", "911143000001", "humid", "humidity", ""};

TEST_F(ValueQueryTest, NothingIsServedBeforeTheFirstReading) {
  device.data_ready_ = false;
  for (const char* name : kNames) {
    EXPECT_EQ(AskAtAge(device, 0, name).refusal, "数据未就绪") << name;
  }
  DeviceProbe fresh;
  EXPECT_EQ(Ask(fresh, "value").refusal, "数据未就绪");
}

TEST_F(ValueQueryTest, ServedForSixtySecondsThenTimedOutForEveryName) {
  struct Case {
    long age;
    bool fresh;
  };
  const Case cases[] = {{0, true},     {60, true},  {61, false},
                        {3600, false}, {-30, true}, {-86400, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(AskAtAge(device, c.age, "value").value,
              c.fresh ? std::optional<float>(23.5f) : std::nullopt)
        << c.age << " s";
    EXPECT_EQ(AskAtAge(device, c.age, "bogus").refusal,
              c.fresh ? "错误的索引号" : "数据已超时")
        << c.age << " s";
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
  for (const Case& c : cases) {
    const Answer answer = AskAtAge(device, 0, c.name);
    EXPECT_EQ(answer.value, c.value) << '"' << c.name << '"';
    if (!c.value) {
      EXPECT_EQ(answer.refusal, "错误的索引号") << c.name;
    }
  }
}

}  // namespace
