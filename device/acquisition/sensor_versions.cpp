#include "device/acquisition/sensor_versions.h"

#include <cstring>

namespace acquisition {
namespace {

constexpr Request kHolding = Request::kHolding;
constexpr Request kInput = Request::kInput;
constexpr ReadRequest kNoRequest{Request::kNone, 0, 0};

constexpr Scale kCelsius100Less40{Encoding::kUnsigned, 100.0f, 40.0f};
constexpr Scale kUnsigned100{Encoding::kUnsigned, 100.0f, 0.0f};
constexpr Scale kUnsigned10{Encoding::kUnsigned, 10.0f, 0.0f};
constexpr Scale kSigned10{Encoding::kSigned, 10.0f, 0.0f};
constexpr Scale kSigned100{Encoding::kSigned, 100.0f, 0.0f};
constexpr Scale kSignMagnitude10{Encoding::kSignMagnitude, 10.0f, 0.0f};
constexpr Scale kFloatHighFirst{Encoding::kFloatHighWordFirst, 1.0f, 0.0f};
constexpr Scale kFloatLowFirst{Encoding::kFloatLowWordFirst, 1.0f, 0.0f};

// clang-format off
constexpr SensorVersion kVersions[] = {
  {.version = 1, .request = {kHolding, 1, 2},
   .temperature = {kCelsius100Less40, 0}, .humidity = {kUnsigned100, 1},
   .adjust_applies = true, .spike_filter = true, .second_request = kNoRequest, .text_lines = false},
  {.version = 2, .request = {kHolding, 0, 2},
   .temperature = {kSigned10, 1}, .humidity = {kUnsigned10, 0},
   .adjust_applies = true, .spike_filter = true, .second_request = kNoRequest, .text_lines = false},
  {.version = 3, .request = {kHolding, 0, 2},
   .temperature = {kSignMagnitude10, 0}, .humidity = {kUnsigned10, 1},
   .adjust_applies = true, .spike_filter = true, .second_request = kNoRequest, .text_lines = false},
  {.version = 4, .request = {kInput, 0, 2},
   .temperature = {kSignMagnitude10, 0}, .humidity = {kUnsigned10, 1},
   .adjust_applies = true, .spike_filter = true, .second_request = kNoRequest, .text_lines = false},
  {.version = 5, .request = {kHolding, 1, 1},
   .temperature = {kCelsius100Less40, 0}, .humidity = {kUnsigned100, 0},
   .adjust_applies = true, .spike_filter = false, .second_request = {kHolding, 2, 1}, .text_lines = false},
  {.version = 6, .request = {kInput, 0, 2},
   .temperature = {kSigned10, 1}, .humidity = {kUnsigned10, 0},
   .adjust_applies = true, .spike_filter = true, .second_request = kNoRequest, .text_lines = false},
  {.version = 7, .request = {kHolding, 0, 2},
   .temperature = {kSigned100, 0}, .humidity = {kUnsigned100, 1},
   .adjust_applies = true, .spike_filter = true, .second_request = kNoRequest, .text_lines = false},
  {.version = 8, .request = {kInput, 0, 2},
   .temperature = {kSignMagnitude10, 0}, .humidity = {kUnsigned10, 1},
   .adjust_applies = true, .spike_filter = true, .second_request = kNoRequest, .text_lines = true},
  {.version = 9, .request = {kHolding, 2, 2},
   .temperature = {kSignMagnitude10, 0}, .humidity = {kUnsigned10, 1},
   .adjust_applies = true, .spike_filter = true, .second_request = kNoRequest, .text_lines = false},
  {.version = 10, .request = {kHolding, 0, 2},
   .temperature = {kSignMagnitude10, 0}, .humidity = {kUnsigned10, 1},
   .adjust_applies = true, .spike_filter = true, .second_request = kNoRequest, .text_lines = false},
  {.version = 11, .request = {kHolding, 600, 6},
   .temperature = {kFloatHighFirst, 1}, .humidity = {kFloatHighFirst, 3},
   .adjust_applies = false, .spike_filter = false, .second_request = kNoRequest, .text_lines = false},
  {.version = 12, .request = {kHolding, 600, 4},
   .temperature = {kFloatLowFirst, 0}, .humidity = {kFloatLowFirst, 2},
   .adjust_applies = false, .spike_filter = false, .second_request = kNoRequest, .text_lines = false},
  {.version = 13, .request = {kHolding, 0x0300, 2},
   .temperature = {kSigned10, 0}, .humidity = {kUnsigned10, 1},
   .adjust_applies = true, .spike_filter = true, .second_request = kNoRequest, .text_lines = false},
};
// An unlisted version sends nothing and decodes like the sign-magnitude
// sensors, should an answer reach it all the same.
constexpr SensorVersion kUnlisted = {
   .version = 0, .request = kNoRequest,
   .temperature = {kSignMagnitude10, 0}, .humidity = {kUnsigned10, 1},
   .adjust_applies = true, .spike_filter = true, .second_request = kNoRequest, .text_lines = false};
// clang-format on

float FloatOf(uint16_t high, uint16_t low) {
  const uint32_t bits = (static_cast<uint32_t>(high) << 16) | low;
  float value;
  static_assert(sizeof value == sizeof bits);
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

float IntegerOf(Encoding encoding, uint16_t raw) {
  switch (encoding) {
    case Encoding::kSigned:
      return static_cast<float>(static_cast<int16_t>(raw));
    case Encoding::kSignMagnitude: {
      const float magnitude = static_cast<float>(raw & 0x7FFF);
      return (raw & 0x8000) != 0 ? -magnitude : magnitude;
    }
    default:
      return static_cast<float>(raw);
  }
}

}  // namespace

const SensorVersion& SensorVersionOf(int version) {
  for (const SensorVersion& row : kVersions) {
    if (row.version == version) return row;
  }
  return kUnlisted;
}

unsigned int RegistersNeeded(const ValueRule& rule) {
  const bool two_words = rule.scale.encoding == Encoding::kFloatHighWordFirst ||
                         rule.scale.encoding == Encoding::kFloatLowWordFirst;
  return static_cast<unsigned int>(rule.index) + (two_words ? 2u : 1u);
}

float DecodeValue(const ValueRule& rule, const uint16_t* registers) {
  const uint16_t first = registers[rule.index];
  const Scale& scale = rule.scale;
  switch (scale.encoding) {
    case Encoding::kFloatHighWordFirst:
      return FloatOf(first, registers[rule.index + 1]);
    case Encoding::kFloatLowWordFirst:
      return FloatOf(registers[rule.index + 1], first);
    default:
      break;
  }
  float value = IntegerOf(scale.encoding, first);
  value = value / scale.divisor;
  value = value - scale.less;
  return value;
}

}  // namespace acquisition
