/*
 * Turns the registers of a Modbus answer into a number, as a table row's rule directs. DecodeValue
 * indexes the registers unchecked, so callers compare the answer's length with RegistersNeeded
 * first.
 */
#include "device/acquisition/sensor_versions.h"

#include <cstring>

namespace acquisition {
namespace {

float FloatOf(uint16_t high, uint16_t low) {
  const uint32_t bits = (static_cast<uint32_t>(high) << 16) | low;
  float value;
  static_assert(sizeof value == sizeof bits);
  // Copying the bytes keeps the bit pattern, where a numeric cast would convert it: 0x41C8 and
  // 0x0000 give 25.0.
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

float IntegerOf(Encoding encoding, uint16_t raw) {
  switch (encoding) {
    case Encoding::kSigned:
      return static_cast<float>(static_cast<int16_t>(raw));
    case Encoding::kSignMagnitude: {
      // 0x8069 becomes -105 here; as two's complement it would be -32663.
      const float magnitude = static_cast<float>(raw & 0x7FFF);
      return (raw & 0x8000) != 0 ? -magnitude : magnitude;
    }
    default:
      return static_cast<float>(raw);
  }
}

}  // namespace

unsigned int RegistersNeeded(const ValueRule& rule) {
  const bool two_words = rule.scale.encoding == Encoding::kFloatHighWordFirst ||
                         rule.scale.encoding == Encoding::kFloatLowWordFirst;
  // The index counts from 0, so a float at index 3 needs 5 registers.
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
  // Division comes first: raw 6550 with divisor 100 and less 40 gives 65.5, then 25.5.
  value = value / scale.divisor;
  value = value - scale.less;
  return value;
}

}  // namespace acquisition
