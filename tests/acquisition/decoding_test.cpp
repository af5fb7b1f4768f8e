// Register answers into readings: every version's raw rules, where the
// temperature offset, gains and offsets apply, and single-precision steps.
#include <cmath>
#include <limits>

#include "device/acquisition/sensor_versions.h"
#include "tests/acquisition/acquisition_fixture.h"

namespace {

struct DecodingCase {
  int version;
  std::vector<uint16_t> answer;
  std::vector<uint16_t> second_answer;  // two-step versions only
  float temperature;
  float humidity;
  bool adjust_applies;
};

// clang-format off
const DecodingCase kDecodingCases[] = {
    {1, {6500, 4550}, {}, 25.0f, 45.5f, true},
    {1, {0, 0}, {}, -40.0f, 0.0f, true},
    {1, {65535, 65535}, {}, 615.35f, 655.35f, true},
    // Humidity first, then two's complement temperature.
    {2, {455, 0xFF9C}, {}, -10.0f, 45.5f, true},
    {2, {600, 0x00EB}, {}, 23.5f, 60.0f, true},
    // Sign and magnitude, not two's complement.
    {3, {0x8064, 455}, {}, -10.0f, 45.5f, true},
    {3, {0xFF9C, 455}, {}, -3266.8f, 45.5f, true},
    {4, {0x00EB, 600}, {}, 23.5f, 60.0f, true},
    {4, {0x8064, 455}, {}, -10.0f, 45.5f, true},
    {5, {6500}, {4550}, 25.0f, 45.5f, true},
    {6, {455, 0xFF9C}, {}, -10.0f, 45.5f, true},
    {6, {600, 0x00EB}, {}, 23.5f, 60.0f, true},
    {7, {0xFC18, 4550}, {}, -10.0f, 45.5f, true},
    {7, {2350, 6000}, {}, 23.5f, 60.0f, true},
    // Never answered with registers; should one arrive, it decodes like the
    // sign-magnitude sensors.
    {8, {0x8064, 455}, {}, -10.0f, 45.5f, true},
    {9, {0x00EB, 600}, {}, 23.5f, 60.0f, true},
    {9, {0x8064, 455}, {}, -10.0f, 45.5f, true},
    {10, {0x00EB, 600}, {}, 23.5f, 60.0f, true},
    {10, {0xFF9C, 455}, {}, -3266.8f, 45.5f, true},
    // Registers 600 to 605; the middle four, high word first.
    {11, {0xDEAD, 0x41BC, 0x0000, 0x4236, 0x0000, 0xBEEF}, {}, 23.5f, 45.5f, false},
    {11, {0x0000, 0xC120, 0x0000, 0x0000, 0x0000, 0x0000}, {}, -10.0f, 0.0f, false},
    // Registers 600 to 603, low word first.
    {12, {0x0000, 0x41BC, 0x0000, 0x4236}, {}, 23.5f, 45.5f, false},
    {13, {0xFF9C, 455}, {}, -10.0f, 45.5f, true},
    {13, {0x00EB, 600}, {}, 23.5f, 60.0f, true},
    {0, {0x8064, 455}, {}, -10.0f, 45.5f, true},
    {14, {0x00EB, 600}, {}, 23.5f, 60.0f, true},
};
// clang-format on

struct DecodingTest : AcquisitionTest {
  // A poll, then the case's answer(s), against a previous reading of 0 so
  // that the spike filter stays out of it; the one record published.
  GeneralTempHumid_Data_t Run(const DecodingCase& c) {
    device.data_.temperature = 0.0f;
    device.host().ClearCalls();
    device.version_ = c.version;
    Poll();
    Answer(c.answer);
    if (!c.second_answer.empty()) Answer(c.second_answer);
    const auto published = Published();
    EXPECT_EQ(published.size(), 1u);
    return published.empty() ? GeneralTempHumid_Data_t{} : published[0];
  }
};

std::string Describe(const DecodingCase& c) {
  return "version " + std::to_string(c.version) + " answer " +
         testing::PrintToString(c.answer);
}

TEST_F(DecodingTest, EachVersionReadsItsRegisters) {
  for (const DecodingCase& c : kDecodingCases) {
    SCOPED_TRACE(Describe(c));
    const auto record = Run(c);
    EXPECT_EQ(+record.temperature, c.temperature);
    EXPECT_EQ(+record.humidity, c.humidity);
  }
}

TEST_F(DecodingTest, OffsetGainsAndOffsetsApplyWhereTheVersionSaysSo) {
  device.adjust_ = 0.5f;
  device.ta_ = 2.0f;
  device.tb_ = 1.0f;
  device.a_ = 0.5f;
  device.b_ = -2.0f;
  for (const DecodingCase& c : kDecodingCases) {
    SCOPED_TRACE(Describe(c));
    const auto record = Run(c);
    // Values and factors chosen so that every step is exact.
    const float raw = c.temperature + (c.adjust_applies ? 0.5f : 0.0f);
    EXPECT_EQ(+record.temperature, raw * 2.0f + 1.0f);
    EXPECT_EQ(+record.humidity, c.humidity * 0.5f - 2.0f);
  }
}

TEST_F(DecodingTest, EveryStepIsRoundedToSinglePrecision) {
  // 401 / 100 - 40 in double precision would give -35.9900017.
  device.version_ = 1;
  Answer({401, 4550});
  EXPECT_EQ(+device.data_.temperature, -35.9899979f);

  // 25.0 * 1.1 + 0.3 and 45.5 * 0.9 + 1.7 in double precision would give
  // 27.8000011 and 42.6499977.
  device.data_.temperature = 0.0f;
  device.ta_ = 1.1f;
  device.tb_ = 0.3f;
  device.a_ = 0.9f;
  device.b_ = 1.7f;
  Answer({6500, 4550});
  EXPECT_EQ(+device.data_.temperature, 27.7999992f);
  EXPECT_EQ(+device.data_.humidity, 42.6500015f);
}

TEST_F(DecodingTest, GainAndOffsetAreNeverFusedIntoOneMultiplyAdd) {
  // (1 + 2^-12) * (1 + 2^-12) = 1 + 2^-11 + 2^-24 is a tie that rounds to
  // 1 + 2^-11, so minus 1 leaves 2^-11. A fused multiply-add, as controllers
  // with an FMA unit do it unless told not to, keeps the 2^-24.
  device.version_ = 12;
  device.ta_ = device.a_ = 1.0f + 0x1p-12f;
  device.tb_ = device.b_ = -1.0f;
  Answer({0x0800, 0x3F80, 0x0800, 0x3F80});  // 1 + 2^-12, low word first
  EXPECT_EQ(+device.data_.temperature, 0x1p-11f);
  EXPECT_EQ(+device.data_.humidity, 0x1p-11f);
}

// A float register that holds no number is a failed read, as a text line in
// which nothing matched: no round, and the last reading stays to age.
TEST_F(DecodingTest, FloatThatIsNotANumberIsAFailedRead) {
  struct Case {
    const char* what;
    std::vector<uint16_t> answer;  // version 12, low word first
  };
  const Case cases[] = {
      {"NaN temperature", {0x0000, 0x7FC0, 0x0000, 0x4234}},
      {"infinite humidity", {0x0000, 0x41BC, 0x0000, 0x7F80}},
      {"NaN and minus infinity", {0x0000, 0x7FC0, 0x0000, 0xFF80}},
      {"a gain that overflows", {0xFFFF, 0x7F7F, 0x0000, 0x4234}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    device.host().ClearCalls();
    device.version_ = 12;
    device.ta_ = 2.0f;
    device.data_.temperature = 21.0f;
    device.data_.humidity = 40.0f;
    EXPECT_EQ(Answer(c.answer), 0);
    EXPECT_TRUE(Published().empty());
    EXPECT_TRUE(device.host().CallsNamed("SaveDeviceHistory").empty());
    EXPECT_EQ(+device.data_.temperature, 21.0f);
    EXPECT_EQ(+device.data_.humidity, 40.0f);
    EXPECT_FALSE(device.data_ready_);
  }
}

// An answer with fewer registers than the version reads would decode the
// registers an earlier answer left behind: a failed read.
TEST_F(DecodingTest, ShortAnswerIsAFailedRead) {
  struct Case {
    int version;
    std::vector<uint16_t> answer;
  };
  const Case cases[] = {
      {1, {6500}},
      {2, {}},
      {11, {0, 0x41BC, 0, 0x4234}},
      {12, {0, 0x41BC, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    device.version_ = c.version;
    // A full answer first, so that stale registers are there to be misread.
    std::vector<uint16_t> full(6, 0x4000);
    Answer(full);
    device.host().ClearCalls();
    EXPECT_EQ(Answer(c.answer), 0);
    EXPECT_TRUE(Published().empty());
  }

  device.version_ = 5;  // each of its two answers reads one register
  device.step_ = acquisition::kAwaitingTemperature;
  device.host().ClearCalls();
  EXPECT_EQ(Answer({}), 0);
  EXPECT_EQ(device.step_, acquisition::kAwaitingTemperature);
  EXPECT_TRUE(device.host().CallsNamed("modbus_read_registers").empty());
}

TEST_F(DecodingTest, EachAnswerPrintsTheVersionAndCompletesOneRound) {
  device.version_ = 13;
  EXPECT_EQ(Answer({0x00EB, 600}), 0);
  EXPECT_EQ(out.rfind("process_payload version:13\n", 0), 0u) << out;
  EXPECT_EQ(AcquisitionCalls(), std::vector<std::string>{"SendSP"});
  EXPECT_TRUE(device.data_ready_);
}

}  // namespace
