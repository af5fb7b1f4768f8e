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
  // version, request, temperature, humidity, adjust, spike, 2nd request, text
  {1, {kHolding, 1, 2}, {kCelsius100Less40, 0}, {kUnsigned100, 1}, true, true, kNoRequest, false},
  {2, {kHolding, 0, 2}, {kSigned10, 1}, {kUnsigned10, 0}, true, true, kNoRequest, false},
  {3, {kHolding, 0, 2}, {kSignMagnitude10, 0}, {kUnsigned10, 1}, true, true, kNoRequest, false},
  {4, {kInput, 0, 2}, {kSignMagnitude10, 0}, {kUnsigned10, 1}, true, true, kNoRequest, false},
  {5, {kHolding, 1, 1}, {kCelsius100Less40, 0}, {kUnsigned100, 0}, true, false, {kHolding, 2, 1}, false},
  {6, {kInput, 0, 2}, {kSigned10, 1}, {kUnsigned10, 0}, true, true, kNoRequest, false},
  {7, {kHolding, 0, 2}, {kSigned100, 0}, {kUnsigned100, 1}, true, true, kNoRequest, false},
  {8, {kInput, 0, 2}, {kSignMagnitude10, 0}, {kUnsigned10, 1}, true, true, kNoRequest, true},
  {9, {kHolding, 2, 2}, {kSignMagnitude10, 0}, {kUnsigned10, 1}, true, true, kNoRequest, false},
  {10, {kHolding, 0, 2}, {kSignMagnitude10, 0}, {kUnsigned10, 1}, true, true, kNoRequest, false},
  {11, {kHolding, 600, 6}, {kFloatHighFirst, 1}, {kFloatHighFirst, 3}, false, false, kNoRequest, false},
  {12, {kHolding, 600, 4}, {kFloatLowFirst, 0}, {kFloatLowFirst, 2}, false, false, kNoRequest, false},
  {13, {kHolding, 0x0300, 2}, {kSigned10, 0}, {kUnsigned10, 1}, true, true, kNoRequest, false},
};
constexpr SensorVersion kUnlisted =
  {0, kNoRequest, {kSignMagnitude10, 0}, {kUnsigned10, 1}, true, true, kNoRequest, false};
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
