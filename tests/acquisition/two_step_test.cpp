// The two-step sensor: the temperature answer asks for the humidity, the
// humidity answer completes the round.
#include "tests/acquisition/acquisition_fixture.h"

namespace {

// Runs a round that takes two answers, with calibration applied to both values. SetUp polls once
// so that a temperature answer is due, then clears the recorded calls so that the tests see only
// what their own answers cause. The first Answer moves step_ to 11 and requests the humidity; the
// second publishes both values together.
struct TwoStepTest : AcquisitionTest {
  void SetUp() override {
    AcquisitionTest::SetUp();
    device.version_ = 5;
    device.data_.humidity = 33.0f;
    device.adjust_ = 0.5f;
    device.ta_ = 2.0f;
    device.tb_ = 1.0f;
    device.a_ = 0.5f;
    device.b_ = 2.0f;
    Poll();
    device.host().ClearCalls();
  }
};

TEST_F(TwoStepTest, TemperatureAnswerAsksForTheHumidity) {
  EXPECT_EQ(Answer({6500}), 1);
  EXPECT_EQ(device.step_, 11);
  EXPECT_EQ(AcquisitionCalls(),
            std::vector<std::string>{"modbus_read_registers"});
  const auto request = device.host().CallsNamed("modbus_read_registers").at(0);
  EXPECT_EQ(request.args["start"].asInt(), 2);
  EXPECT_EQ(request.args["count"].asInt(), 1);
  EXPECT_EQ(+device.data_.temperature, 0.0f)
      << "the record is written once, when the humidity completes it";
  EXPECT_EQ(+device.data_.humidity, 33.0f) << "kept until the second answer";
  EXPECT_FALSE(device.data_ready_);
}

TEST_F(TwoStepTest, HumidityAnswerCompletesTheRound) {
  Answer({6500});
  device.host().ClearCalls();
  EXPECT_EQ(Answer({4550}), 0);
  EXPECT_EQ(AcquisitionCalls(), std::vector<std::string>{"SendSP"});
  const auto published = Published();
  ASSERT_EQ(published.size(), 1u);
  // 6500 reads as 6500 / 100 - 40 = 25 degrees, and (25 + 0.5) * 2 + 1 = 52.
  EXPECT_EQ(+published[0].temperature, 52.0f);
  EXPECT_EQ(+published[0].humidity, 24.75f) << "45.5 * 0.5 + 2";
  EXPECT_EQ(device.step_, 11);

  // Before the next poll a further answer is read as humidity again.
  EXPECT_EQ(Answer({5000}), 0);
  EXPECT_EQ(Published().size(), 2u);
  EXPECT_EQ(+Published()[1].humidity, 27.0f);
}

TEST_F(TwoStepTest, QueriesBetweenTheAnswersServeTheLastWholeReading) {
  Answer({6500});
  Answer({4550});
  // Needed to start a new round: step_ stays at 11 after a humidity answer, so 7000 would
  // otherwise be read as humidity.
  Poll();
  Answer({7000});  // (30 + 0.5) * 2 + 1, its humidity still to come
  EXPECT_EQ(device.Get_Value(0, "value"), 52.0f) << "not yet published";
  EXPECT_EQ(device.Get_Value(0, "humid"), 24.75f);
  Answer({5000});
  EXPECT_EQ(device.Get_Value(0, "value"), 62.0f);
  EXPECT_EQ(device.Get_Value(0, "humid"), 27.0f);
}

TEST_F(TwoStepTest, AnswerInAnyOtherStepIsIgnored) {
  for (const int step : {0, 9, 12}) {
    device.step_ = step;
    // A completed round returns 0 too, so the empty call list and the unchanged record and step
    // are what show the answer was ignored.
    EXPECT_EQ(Answer({6500}), 0);
    EXPECT_EQ(out, "process_payload version:5\n");
    EXPECT_TRUE(device.host().calls.empty());
    EXPECT_EQ(+device.data_.temperature, 0.0f);
    EXPECT_EQ(+device.data_.humidity, 33.0f);
    EXPECT_EQ(device.step_, step);
  }
}

}  // namespace
