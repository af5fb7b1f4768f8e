// The lines of a trace, a capture or a script, each read up to a limit: a
// file with one endless line is refused at that line, never read whole
// into memory.
#pragma once

#include <cstddef>
#include <istream>
#include <string>

namespace bench {

// The longest line a trace, capture or script may hold, its '\n' apart.
// The longest a run writes are a capture's rx line of the largest read
// (125 registers: 255 bytes, under 1 kB as hex) and a trace's config line of a
// big entry (a few kB): 1 MiB leaves a wide margin.
inline constexpr std::size_t kLongestInputLine = std::size_t{1} << 20;

class BoundedLines {
 public:
  // `what` names the file in errors: "capture" -> "capture line 7: ...".
  BoundedLines(std::istream& in, std::string what);

  // The next line into `text`, without its '\n'; false at the end of the
  // input. A line longer than kLongestInputLine throws UsageError naming
  // it, having read no more than the limit and a byte of it.
  bool Next(std::string& text);

  // The number of the line Next() read last, from 1.
  unsigned long long number() const { return number_; }
  // "capture line 7": where the last line read is, for errors.
  std::string Where() const;

 private:
  std::istream& in_;
  std::string what_;
  unsigned long long number_ = 0;
};

}  // namespace bench
