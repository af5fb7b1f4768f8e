// The spike filter: sudden temperature rises over a positive previous
// reading are held back for up to 29 rounds in a row.
#include "tests/acquisition/acquisition_fixture.h"

namespace {

// The version-1 temperature register for `celsius`.
uint16_t Register(float celsius) {
  return static_cast<uint16_t>((celsius + 40.0f) * 100.0f);
}

struct SpikeFilterTest : AcquisitionTest {
  // One version-1 round reporting `celsius`; returns the published value.
  float Round(float celsius) {
    device.host().ClearCalls();
    Answer({Register(celsius), 5000});
    const auto published = Published();
    EXPECT_EQ(published.size(), 1u);
    return published.empty() ? 0.0f : +published[0].temperature;
  }
};

TEST_F(SpikeFilterTest, RiseIsHeld29RoundsPassesOnThe30thThenResets) {
  device.data_.temperature = 20.0f;
  for (int round = 1; round <= 29; ++round) {
    EXPECT_EQ(Round(24.0f), 20.0f) << "round " << round;
    EXPECT_EQ(device.spike_count_, round);
  }
  EXPECT_EQ(Round(24.0f), 24.0f);
  EXPECT_EQ(device.spike_count_, 30);
  EXPECT_EQ(Round(24.0f), 24.0f) << "no rise";
  EXPECT_EQ(device.spike_count_, 0);
  EXPECT_EQ(Round(28.0f), 24.0f) << "a new spike is held again";
  EXPECT_EQ(device.spike_count_, 1);
}

TEST_F(SpikeFilterTest, CountOf30OrMoreLetsEveryRisePass) {
  device.data_.temperature = 20.0f;
  device.spike_count_ = 30;
  EXPECT_EQ(Round(24.0f), 24.0f);
  EXPECT_EQ(Round(30.0f), 30.0f);
  EXPECT_EQ(device.spike_count_, 32);
}

struct SingleRoundCase {
  const char* what;
  float previous;  // the reading published last, calibrated
  float reported;
  float adjust;
  float ta;
  float tb;
  float published;
  int count_after;  // the count starts at 5
};

const SingleRoundCase kSingleRounds[] = {
    {"rise of exactly 3 passes", 20.0f, 23.0f, 0.0f, 1.0f, 0.0f, 23.0f, 0},
    {"small rise passes", 20.0f, 21.0f, 0.0f, 1.0f, 0.0f, 21.0f, 0},
    {"large fall passes", 20.0f, 5.0f, 0.0f, 1.0f, 0.0f, 5.0f, 0},
    {"fall below zero passes", 20.0f, -10.0f, 0.0f, 1.0f, 0.0f, -10.0f, 0},
    {"the offset counts towards the rise", 20.0f, 22.5f, 1.0f, 1.0f, 0.0f,
     20.0f, 6},
    {"zero previous: no filter", 0.0f, 30.0f, 0.0f, 1.0f, 0.0f, 30.0f, 5},
    {"negative previous: no filter", -5.0f, 30.0f, 0.0f, 1.0f, 0.0f, 30.0f, 5},
    // The new reading is compared calibrated, as the previous one was
    // published, and a held round republishes that reading unchanged.
    {"a held reading is republished as it was", 40.0f, 45.0f, 0.0f, 2.0f, 0.0f,
     40.0f, 6},
    {"the gain applies before the comparison", 40.0f, 42.0f, 0.0f, 2.0f, 0.0f,
     40.0f, 6},
    {"a steady reading under a gain passes", 10.0f, 20.0f, 0.0f, 0.5f, 0.0f,
     10.0f, 0},
    {"a steady reading under an offset passes", 15.0f, 20.0f, 0.0f, 1.0f, -5.0f,
     15.0f, 0},
    {"a calibrated rise of more than 3 is held", 15.0f, 24.0f, 0.0f, 1.0f,
     -5.0f, 15.0f, 6},
};

TEST_F(SpikeFilterTest, SingleRounds) {
  for (const SingleRoundCase& c : kSingleRounds) {
    SCOPED_TRACE(c.what);
    device.data_.temperature = c.previous;
    device.spike_count_ = 5;
    device.adjust_ = c.adjust;
    device.ta_ = c.ta;
    device.tb_ = c.tb;
    EXPECT_EQ(Round(c.reported), c.published);
    EXPECT_EQ(device.spike_count_, c.count_after);
  }
}

TEST_F(SpikeFilterTest, AppliesOnlyToTheVersionsThatHaveIt) {
  // A reading of 30 over a previous 20, in each version's encoding.
  struct Case {
    int version;
    std::vector<uint16_t> answer;
    bool filtered;
  };
  const Case cases[] = {
      {1, {7000, 0}, true},
      {2, {0, 300}, true},
      {3, {300, 0}, true},
      {4, {300, 0}, true},
      {6, {0, 300}, true},
      {7, {3000, 0}, true},
      {9, {300, 0}, true},
      {10, {300, 0}, true},
      {13, {300, 0}, true},
      {14, {300, 0}, true},
      {11, {0, 0x41F0, 0, 0, 0, 0}, false},
      {12, {0, 0x41F0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    device.version_ = c.version;
    device.data_.temperature = 20.0f;
    device.spike_count_ = 0;
    Answer(c.answer);
    EXPECT_EQ(+device.data_.temperature, c.filtered ? 20.0f : 30.0f);
  }

  device.version_ = 5;
  device.data_.temperature = 20.0f;
  device.step_ = 10;
  Answer({7000});
  Answer({5000});  // the humidity completes the round
  EXPECT_EQ(+device.data_.temperature, 30.0f);
  EXPECT_EQ(device.spike_count_, 0);
}

}  // namespace
