// The emulated sensor's profile: what it measures round by round, and which
// requests it drops or garbles.
#include <gtest/gtest.h>

#include <json/reader.h>

#include "tools/sensor-sim/profile.h"

namespace {

// JSON text becomes a profile, which is then asked for the reading of a round or the fault of a
// request, both numbered from 0. Text that does not parse is recorded as a failure without
// stopping the test, since a fatal assertion cannot be used in a function that returns a value.
// ReadProfile's own refusals reach the caller as exceptions.
sensor_sim::Profile Parse(const char* text) {
  Json::Value value;
  EXPECT_TRUE(Json::Reader().parse(text, value)) << text;
  return sensor_sim::ReadProfile(value);
}

TEST(EmulatorProfile, WaveformsRoundByRound) {
  const sensor_sim::Profile profile = Parse(R"({
    "temperature": {"kind": "ramp", "from": 25, "to": 28, "per_round": 1},
    "humidity": {"kind": "steps", "values": [40, 50], "hold": 2}})");
  // The ramp turns at each end without repeating it, so 25 to 28 by 1 has a period of six rounds.
  // Each step lasts two rounds and the list starts over: round 5 is in the third hold, which is 40
  // again.
  const double kTemperatures[] = {25, 26, 27, 28, 27, 26, 25, 26};
  const double kHumidities[] = {40, 40, 50, 50, 40, 40, 50, 50};
  for (unsigned int round = 0; round < 8; ++round) {
    const sensor_sim::Reading reading = profile.At(round);
    EXPECT_DOUBLE_EQ(reading.temperature, kTemperatures[round]) << round;
    EXPECT_DOUBLE_EQ(reading.humidity, kHumidities[round]) << round;
  }
  // A falling ramp falls first.
  EXPECT_DOUBLE_EQ(
      Parse(R"({"temperature": {"kind": "ramp", "from": 5, "to": -5,
                                "per_round": 2.5}})")
          .At(1)
          .temperature,
      2.5);
}

TEST(EmulatorProfile, SpikesAndFaultsComeEveryNth) {
  const sensor_sim::Profile profile = Parse(R"({"temperature": 20,
    "spike_every": 3, "spike_rise": 8, "drop_every": 4, "garble_every": 2})");
  EXPECT_DOUBLE_EQ(profile.At(1).temperature, 20);
  // Counting starts at one, so the third round, index 2, has the first spike: 20 + 8 = 28.
  EXPECT_DOUBLE_EQ(profile.At(2).temperature, 28);
  EXPECT_TRUE(profile.At(2).spike);
  using sensor_sim::Fault;
  const Fault kFaults[] = {Fault::kNone, Fault::kGarble, Fault::kNone,
                           Fault::kDrop};  // a drop wins over a garble
  for (unsigned int request = 0; request < 4; ++request) {
    EXPECT_EQ(profile.FaultAt(request), kFaults[request]) << request;
  }
  // A late or a busy answer only where no drop or garble is due.
  const sensor_sim::Profile slow =
      Parse(R"({"drop_every": 2, "late_every": 3, "busy_every": 5})");
  // Request 5 is the sixth, due for both a drop (6 / 2) and a late answer (6 / 3), and the drop
  // wins.
  const Fault kSlow[] = {Fault::kNone, Fault::kDrop, Fault::kLate,
                         Fault::kDrop, Fault::kBusy, Fault::kDrop};
  for (unsigned int request = 0; request < 6; ++request) {
    EXPECT_EQ(slow.FaultAt(request), kSlow[request]) << request;
  }
}

TEST(EmulatorProfile, WrongMembersAreRefusedByName) {
  const std::pair<const char*, const char*> kBad[] = {
      {R"({"temprature": 20})", "temprature"},
      {R"({"temperature": {"kind": "saw"}})", "temperature.kind"},
      {R"({"humidity": {"kind": "steps", "values": []}})", "humidity.values"},
      {R"({"temperature": {"kind": "ramp", "from": 1}})", "temperature.to"},
      {R"({"lines": 3})", "lines"},
      {R"({"drop_every": -1})", "drop_every"},
      {R"({"echo": 1})", "echo"},
  };
  for (const auto& [text, member] : kBad) {
    try {
      Parse(text);
      // Reached only if nothing was thrown; without it an accepted profile would pass silently.
      ADD_FAILURE() << text << " was accepted";
    } catch (const std::invalid_argument& e) {
      // Only the member's name, with its dotted path when nested, has to appear in the message;
      // the rest of the wording is free.
      EXPECT_NE(std::string(e.what()).find(member), std::string::npos)
          << e.what();
    }
  }
}

}  // namespace
