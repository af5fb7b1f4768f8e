// The alarm texts' numbers are written without streams, and must read the
// same as the stream forms they replace, byte for byte: a lexical cast (9
// significant digits) and a default output stream (6).
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <boost/lexical_cast.hpp>

#include "device/alarms/value_text.h"
#include "device/alarms/value_text_memo.h"

namespace {

float FromBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::string StreamShort(float value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// Every sign, both zeros, the subnormals' ends, the normals' ends, the
// infinities, quiet and signalling NaNs, and a spread over all bit patterns.
std::vector<float> Samples() {
  std::vector<float> samples;
  for (uint32_t sign : {0u, 0x80000000u}) {
    for (uint32_t bits :
         {0x00000000u, 0x00000001u, 0x007FFFFFu, 0x00800000u, 0x3F800000u,
          0x7F7FFFFFu, 0x7F800000u, 0x7FC00000u, 0x7F800001u, 0x7FFFFFFFu}) {
      samples.push_back(FromBits(sign | bits));
    }
  }
  // A prime stride through the 2^32 patterns: every exponent, many mantissas.
  constexpr uint32_t kStride = 4093;
  for (uint64_t bits = 0; bits < (uint64_t{1} << 32); bits += kStride) {
    samples.push_back(FromBits(static_cast<uint32_t>(bits)));
  }
  // Readings as sensors give them: hundredths and tenths around the range.
  for (int hundredths = -5000; hundredths <= 15000; ++hundredths) {
    samples.push_back(static_cast<float>(hundredths) / 100.0f);
  }
  return samples;
}

TEST(ValueText, ReadsAsTheStreamFormsItReplaces) {
  const std::vector<float> samples = Samples();
  ASSERT_GT(samples.size(), 1'000'000u);
  int mismatches = 0;
  for (const float value : samples) {
    const std::string exact = boost::lexical_cast<std::string>(value);
    const std::string short_form = StreamShort(value);
    if (value_text::Exact(value) != exact ||
        value_text::Short(value) != short_form) {
      if (++mismatches <= 10) {
        ADD_FAILURE() << std::hexfloat << value << ": "
                      << value_text::Exact(value) << " / " << exact << ", "
                      << value_text::Short(value) << " / " << short_form;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(ValueText, KnownForms) {
  EXPECT_EQ(value_text::Exact(23.4f), "23.3999996");
  EXPECT_EQ(value_text::Exact(25.0f), "25");
  EXPECT_EQ(value_text::Short(23.4f), "23.4");
  EXPECT_EQ(value_text::Exact(-0.0f), "-0");
  EXPECT_EQ(value_text::Short(1e-45f), "1.4013e-45");
}

// A device's kept texts: each value's own text, whatever values came
// between, both zeros and NaNs of other payloads told apart.
TEST(ValueText, KeptTextsAreEachValuesOwn) {
  value_text::ExactMemo exact;
  value_text::ShortMemo short_form;
  const float values[] = {23.4f,
                          45.5f,
                          23.4f,
                          0.0f,
                          -0.0f,
                          0.0f,
                          FromBits(0x7FC00000u),
                          FromBits(0x7FC00001u),
                          1.0f,
                          2.0f,
                          3.0f,
                          4.0f,
                          5.0f,
                          23.4f,
                          1.0f,
                          -0.0f,
                          45.5f};
  for (const float value : values) {
    EXPECT_EQ(exact.Of(value), value_text::Exact(value)) << value;
    EXPECT_EQ(short_form.Of(value), value_text::Short(value)) << value;
  }
}

// printf rounds its last digit in the current rounding mode, to_chars always
// to nearest: under another mode the texts are still the cast's and the
// stream's, and texts kept while rounding to nearest are not served.
TEST(ValueText, FollowTheRoundingMode) {
  struct RoundingGuard {
    ~RoundingGuard() { std::fesetround(FE_TONEAREST); }
  } guard;
  std::vector<float> readings = {23.4f, 0.1234564f};
  for (int hundredths = -5000; hundredths <= 15000; hundredths += 3) {
    readings.push_back(static_cast<float>(hundredths) / 100.0f);
  }
  value_text::ExactMemo exact;
  value_text::ShortMemo short_form;
  for (const float value : readings) {
    exact.Of(value);
    short_form.Of(value);
  }
  for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    int mismatches = 0;
    for (const float value : readings) {
      const std::string cast = boost::lexical_cast<std::string>(value);
      const std::string stream = StreamShort(value);
      if (value_text::Exact(value) != cast || exact.Of(value) != cast ||
          value_text::Short(value) != stream ||
          short_form.Of(value) != stream) {
        if (++mismatches <= 10) {
          ADD_FAILURE() << "rounding " << mode << ", " << value << ": "
                        << value_text::Exact(value) << " / " << cast << ", "
                        << value_text::Short(value) << " / " << stream;
        }
      }
    }
    EXPECT_EQ(mismatches, 0) << "rounding " << mode;
  }
  std::fesetround(FE_UPWARD);
  EXPECT_EQ(value_text::Exact(23.4f), "23.3999997");
  EXPECT_EQ(exact.Of(23.4f), "23.3999997");
}

}  // namespace
