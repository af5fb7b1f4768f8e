#include "tools/sensor-bench/shared/terminal_text.h"

#include <cstdio>

namespace bench {

namespace {

bool Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the printable UTF-8 character at `at` (not ASCII), 0 when
// the bytes there are none: a C1 control (U+0080 to U+009F), an overlong
// or cut sequence, a surrogate, beyond U+10FFFF.
size_t PrintableLength(const std::string& text, size_t at) {
  const auto byte = [&](size_t i) {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i])
                                : static_cast<unsigned char>(0);
  };
  const unsigned char lead = byte(0);
  if (lead >= 0xC2 && lead <= 0xDF) {
    if (!Continuation(byte(1))) return 0;
    return lead == 0xC2 && byte(1) < 0xA0 ? 0 : 2;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned char second = byte(1);
    if (!Continuation(second) || !Continuation(byte(2))) return 0;
    if (lead == 0xE0 && second < 0xA0) return 0;  // overlong
    if (lead == 0xED && second > 0x9F) return 0;  // a surrogate
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned char second = byte(1);
    if (!Continuation(second) || !Continuation(byte(2)) ||
        !Continuation(byte(3))) {
      return 0;
    }
    if (lead == 0xF0 && second < 0x90) return 0;  // overlong
    if (lead == 0xF4 && second > 0x8F) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

}  // namespace

std::string ForTerminal(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += text[i++];
      continue;
    }
    if (const size_t length = c >= 0x80 ? PrintableLength(text, i) : 0) {
      out.append(text, i, length);
      i += length;
      continue;
    }
    ++i;
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned{c});
      out += escaped;
    }
  }
  return out;
}

}  // namespace bench
