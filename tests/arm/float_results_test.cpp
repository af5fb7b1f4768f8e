// Readings decoded and calibrated on the controller carry the very bits they
// carry on x86-64: every step is one single-precision operation, never
// widened, never fused into a multiply-add. The expected bit patterns were
// computed on x86-64; the inputs are chosen so that double precision, a fused
// multiply-add or flushed subnormals would each change them.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/acquisition/acquisition_fixture.h"

namespace {

struct Calibration {
  float adjust, ta, tb, a, b;
};

struct FloatCase {
  const char* what;
  int version;
  std::vector<uint16_t> answer;
  Calibration calibration;
  uint32_t temperature_bits;
  uint32_t humidity_bits;
};

// clang-format off
const FloatCase kFloatCases[] = {
    {"unsigned hundredths less 40", 1, {1000, 1651},
     {0.25f, 1.1f, 0.3f, 0.97f, -0.7f}, 0xC201B334, 0x41750903},
    {"lowest and highest raw values", 1, {0, 65535},
     {0.0f, 0.97f, -0.7f, 1.003f, 1.7f}, 0xC21E0001, 0x4424C107},
    {"two's complement tenths", 2, {455, 0xF00E},
     {0.1f, 1.003f, 1.7f, 0.9f, -0.25f}, 0xC3CBCFE9, 0x4222CCCD},
    // Minus zero plus a zero offset is plus zero.
    {"sign and magnitude, minus zero", 3, {0x8000, 1028},
     {0.0f, 1.0f, 0.0f, 1.1f, 0.3f}, 0x00000000, 0x42E2C291},
    {"two's complement hundredths", 7, {0xF000, 1056},
     {-0.05f, 0.97f, -0.7f, 1.1f, 0.3f}, 0xC221EB37, 0x413EA7F1},
    // The next float above one: its last bit survives the gain.
    {"float, high word first", 11, {0, 0x3F80, 0x0001, 0x41BC, 0x0000, 0},
     {0.0f, 1.1f, 0.3f, 0.97f, -0.7f}, 0x3FB33334, 0x41B0C28F},
    // The smallest subnormal passes; the smallest normal halves to one.
    {"float, low word first", 12, {0x0001, 0x0000, 0x0000, 0x0080},
     {0.0f, 1.0f, 0.0f, 0.5f, 0.0f}, 0x00000001, 0x00400000},
};
// clang-format on

// The bit pattern of a float, in hex so that a mismatch reads as one.
std::string Bits(uint32_t bits) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(bits));
  return text;
}

std::string BitsOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return Bits(bits);
}

using FloatResultsTest = AcquisitionTest;

TEST_F(FloatResultsTest, PublishedBitsMatchThoseComputedOnX86_64) {
  for (const FloatCase& c : kFloatCases) {
    SCOPED_TRACE(c.what);
    device.host().ClearCalls();
    device.data_.temperature = 0.0f;  // keeps the spike filter out
    device.version_ = c.version;
    device.adjust_ = c.calibration.adjust;
    device.ta_ = c.calibration.ta;
    device.tb_ = c.calibration.tb;
    device.a_ = c.calibration.a;
    device.b_ = c.calibration.b;
    Answer(c.answer);
    const auto published = Published();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(BitsOf(published[0].temperature), Bits(c.temperature_bits));
    EXPECT_EQ(BitsOf(published[0].humidity), Bits(c.humidity_bits));
  }
}

}  // namespace
