/*
 * Converts between raw bytes and hex text, in both directions. BytesFromHex accepts what HexOf
 * writes, and also lower-case digits and any spacing.
 */
#include "tools/sensor-bench/shared/hex.h"

#include <cctype>
#include <stdexcept>

namespace bench {

std::string HexOf(const uint8_t* data, size_t len) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(len * 3);
  for (size_t i = 0; i < len; ++i) {
    if (i > 0) out += ' ';
    // High nibble first: 0x4B gives '4', then 'B'.
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 0x0F];
  }
  return out;
}

std::string BytesFromHex(const std::string& hex) {
  std::string digits;
  for (const char c : hex) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) {
      throw std::invalid_argument(
          "\"hex\" holds a character that is no hex digit");
    }
    digits += c;
  }
  // Whitespace is already gone, so pairs form across it: "0 103" reads as 01 03, and the total
  // count decides.
  if (digits.size() % 2 != 0) {
    throw std::invalid_argument("\"hex\" has an odd number of digits");
  }
  std::string bytes;
  for (size_t i = 0; i < digits.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

}  // namespace bench
