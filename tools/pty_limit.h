// The system's limit on pseudo-terminals. Every emulated line of a run is a
// pseudo-terminal, and the kernel allows only so many at once
// (/proc/sys/kernel/pty/max, 4096 by default, of which /proc/sys/kernel/
// pty/nr are in use); past it opening one fails with "No space left on
// device", line by line. So the bench says, before it opens any, when the
// run's emulated lines will not fit.
#pragma once

#include <cstddef>
#include <fstream>
#include <stdexcept>
#include <string>

namespace pty_limit {

inline constexpr const char* kProcFolder = "/proc/sys/kernel/pty";

// The number in `folder`/`name`, or -1 when it cannot be read.
inline long long Count(const std::string& folder, const char* name) {
  std::ifstream in(folder + "/" + name);
  long long value = -1;
  return in >> value ? value : -1;
}

// Empty when `needed` more pseudo-terminals fit under the limit (or the
// limit cannot be read), else the message that names the limit, what
// `what` needs and how to raise it.
inline std::string Shortfall(size_t needed, const std::string& what,
                             const std::string& folder = kProcFolder) {
  const long long max = Count(folder, "max");
  const long long in_use = Count(folder, "nr");
  if (needed == 0 || max < 0 || in_use < 0) return "";
  const long long free = max > in_use ? max - in_use : 0;
  if (static_cast<long long>(needed) <= free) return "";
  const std::string raise = std::to_string(in_use + needed);
  return what + " needs " + std::to_string(needed) +
         " pseudo-terminals, but the system allows " + std::to_string(max) +
         " (" + folder + "/max) and " + std::to_string(in_use) +
         " are in use; raise the limit to at least " + raise +
         " (as root: sysctl kernel.pty.max=" + raise + ")";
}

// Throws std::runtime_error with the Shortfall message, if there is one.
inline void Require(size_t needed, const std::string& what) {
  const std::string shortfall = Shortfall(needed, what);
  if (!shortfall.empty()) throw std::runtime_error(shortfall);
}

}  // namespace pty_limit
