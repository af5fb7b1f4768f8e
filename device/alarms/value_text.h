// How alarm texts write a reading: the host's alarm texts of the fixed alarm
// tables and threshold maps carry the float exactly (9 significant digits),
// the coded alarms of the settings the short form of a default stream (6).
// Both are the shortest form printf's "%g" gives at that precision, written
// without a stream or a locale.
#pragma once

#include <charconv>
#include <string>

namespace value_text {

namespace detail {

inline std::string General(float value, int precision) {
  // "-1.17549435e-38" is the longest a float gets at 9 digits.
  char text[32];
  const std::to_chars_result written = std::to_chars(
      text, text + sizeof text, value, std::chars_format::general, precision);
  return std::string(text, written.ptr);
}

}  // namespace detail

// 23.4f -> "23.3999996", 25 -> "25".
inline std::string Exact(float value) { return detail::General(value, 9); }

// 23.4f -> "23.4".
inline std::string Short(float value) { return detail::General(value, 6); }

}  // namespace value_text
