// The bench's one error that is the user's to fix: bad usage, or a config or
// script that is malformed. sensor-bench exits with code 2 for it.
#pragma once

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

namespace bench {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What failed and the system's reason, from errno just after the failure:
// "cannot read config FILE: No such file or directory".
inline std::string WithReason(const std::string& what) {
  const int error = errno;
  return error == 0 ? what
                    : what + ": " + std::system_category().message(error);
}

}  // namespace bench
