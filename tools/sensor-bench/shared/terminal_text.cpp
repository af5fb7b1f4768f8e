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

// The controls that reorder the text after them as the terminal shows it
// (a name that reads as another): the directional marks, embeddings,
// overrides and isolates.
constexpr char32_t kBidiControls[] = {0x061C, 0x200E, 0x200F, 0x202A,
                                      0x202B, 0x202C, 0x202D, 0x202E,
                                      0x2066, 0x2067, 0x2068, 0x2069};

char32_t CodePoint(const std::string& text, size_t at, size_t length) {
  const auto byte = [&](size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(text[at + i]));
  };
  if (length == 2) return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
  if (length == 3) {
    return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
  }
  return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 |
         (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
}

bool Bidi(char32_t code) {
  for (const char32_t control : kBidiControls) {
    if (code == control) return true;
  }
  return false;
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
      if (const char32_t code = CodePoint(text, i, length); Bidi(code)) {
        char escaped[12];
        std::snprintf(escaped, sizeof escaped, "\\u%04X",
                      static_cast<unsigned int>(code));
        out += escaped;
      } else {
        out.append(text, i, length);
      }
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

std::string LinesForTerminal(const std::string& text) {
  std::string out;
  size_t from = 0;
  for (size_t end; (end = text.find('\n', from)) != std::string::npos;
       from = end + 1) {
    out += ForTerminal(text.substr(from, end - from)) + "\n";
  }
  return out + ForTerminal(text.substr(from));
}

}  // namespace bench
