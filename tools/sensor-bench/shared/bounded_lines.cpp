/*
 * Takes bytes straight from the stream's buffer, so a line's length is checked before each byte is
 * stored. Next() counts the lines, and Where() turns that count into the place an error names.
 */
#include "tools/sensor-bench/shared/bounded_lines.h"

#include <utility>

#include "tools/sensor-bench/shared/usage_error.h"

namespace bench {

BoundedLines::BoundedLines(std::istream& in, std::string what)
    : in_(in), what_(std::move(what)) {}

std::string BoundedLines::Where() const {
  return what_ + " line " + std::to_string(number_);
}

bool BoundedLines::Next(std::string& text) {
  text.clear();
  std::istream::sentry ready(in_, true);  // no skipping of white space
  if (!ready) return false;
  ++number_;
  std::streambuf& buffer = *in_.rdbuf();
  using Traits = std::streambuf::traits_type;
  for (;;) {
    const Traits::int_type c = buffer.sbumpc();
    if (Traits::eq_int_type(c, Traits::eof())) {
      // A last line without '\n' still counts: "a\nb" gives "a", then "b", then false.
      in_.setstate(text.empty() ? std::ios::eofbit | std::ios::failbit
                                : std::ios::eofbit);
      return !text.empty();
    }
    if (Traits::to_char_type(c) == '\n') return true;
    // Tested after '\n', so a line of exactly the limit passes.
    if (text.size() == kLongestInputLine) {
      throw UsageError(Where() + ": longer than " +
                       std::to_string(kLongestInputLine) +
                       " bytes, the longest line read");
    }
    text += Traits::to_char_type(c);
  }
}

}  // namespace bench
