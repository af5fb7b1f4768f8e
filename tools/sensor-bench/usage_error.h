// The bench's one error that is the user's to fix: bad usage, or a config or
// script that is malformed. sensor-bench exits with code 2 for it.
#pragma once

#include <stdexcept>

namespace bench {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace bench
