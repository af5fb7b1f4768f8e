// How alarm texts write a reading, as the host has always read them: the
// fixed alarm tables and the threshold maps carry the float exactly, as a
// lexical cast writes it (printf's "%.9g", in the C locale the process has
// set); the coded alarms of the settings the short form of a default output
// stream (6 significant digits, in the global C++ locale).
//
// Where those locales are the classic ones and floats round to nearest, both
// are the shortest form to_chars gives at that precision, written without a
// stream; anywhere else (a comma for a point, digits in groups, another
// rounding) the cast and the stream themselves write the text. Which holds
// is asked on every text, so a host that changes its locale is followed from
// its next text on.
#pragma once

#include <langinfo.h>

#include <cfenv>
#include <charconv>
#include <locale>
#include <sstream>
#include <string>

#include <boost/lexical_cast.hpp>

namespace value_text {

namespace detail {

inline std::string General(float value, int precision) {
  // "-1.17549435e-38" is the longest a float gets at 9 digits.
  char text[32];
  const std::to_chars_result written = std::to_chars(
      text, text + sizeof text, value, std::chars_format::general, precision);
  return std::string(text, written.ptr);
}

// printf rounds its digits in the current rounding mode; to_chars always
// to nearest.
inline bool RoundsToNearest() { return std::fegetround() == FE_TONEAREST; }

}  // namespace detail

// 23.4f -> "23.3999996", 25 -> "25"; "23,3999996" where the C locale's
// radix is a comma.
struct ExactForm {
  // printf's "%g" takes only the radix from the C locale (it groups no
  // digits and writes ASCII ones), so a point there is all it needs.
  static bool Plain() {
    // The radix of the locale in force at this call, which is what printf
    // would use; a host that changes the locale while a round runs on
    // another thread races with its own printf calls as well.
    const char* radix =
        nl_langinfo(RADIXCHAR);  // NOLINT(concurrency-mt-unsafe)
    return radix != nullptr && radix[0] == '.' && radix[1] == '\0' &&
           detail::RoundsToNearest();
  }
  static std::string Fast(float value) { return detail::General(value, 9); }
  static std::string InLocale(float value) {
    return boost::lexical_cast<std::string>(value);
  }
};

// 23.4f -> "23.4", 1234.5f -> "1234.5"; "1.234,5" in a German global locale,
// "1,234.5" in a Chinese one.
struct ShortForm {
  // A stream takes its radix, grouping and digits from the locale it is
  // made with: the global one, as classic as "C" only when it is "C".
  static bool Plain() {
    return std::locale() == std::locale::classic() && detail::RoundsToNearest();
  }
  static std::string Fast(float value) { return detail::General(value, 6); }
  static std::string InLocale(float value) {
    std::ostringstream out;
    out << value;
    return out.str();
  }
};

template <typename Form>
std::string Write(float value) {
  return Form::Plain() ? Form::Fast(value) : Form::InLocale(value);
}

inline std::string Exact(float value) { return Write<ExactForm>(value); }

inline std::string Short(float value) { return Write<ShortForm>(value); }

}  // namespace value_text
