// The open-file limit of the bench tools. A run of a thousand emulated lines
// holds several thousand descriptors, past the soft limit most systems start
// a shell with (1024); the hard limit is usually far higher, and a process
// may raise its own soft limit up to it. So both tools raise it at start,
// and the bench says, before it opens anything, when even the hard limit is
// not enough.
#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <string>

namespace open_file_limit {

// Raises RLIMIT_NOFILE's soft limit to the hard limit; the limit in force
// after it.
inline rlim_t Raise() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur != limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) return raised.rlim_cur;
  }
  return limit.rlim_cur;
}

// Empty when `needed` descriptors fit under the limit in force, else the
// message that names the limit, what `what` needs and how to get it.
inline std::string Shortfall(size_t needed, const std::string& what) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
      limit.rlim_cur == RLIM_INFINITY || needed <= limit.rlim_cur) {
    return "";
  }
  const std::string n = std::to_string(needed);
  return what + " needs about " + n +
         " open files, more than the open-file limit (RLIMIT_NOFILE) of " +
         std::to_string(limit.rlim_cur) + " (hard limit " +
         std::to_string(limit.rlim_max) +
         "); raise the hard limit to at least " + n + " (as root: ulimit -Hn " +
         n + "; for a service: LimitNOFILE=" + n + ")";
}

}  // namespace open_file_limit
