// What the pieces of the report's model share: the missing value and the
// test of a signal name for humidity. Private to the model's files.
#pragma once

#include <limits>
#include <string>

namespace bench::report::model_parts {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A signal of the humidity: its name says so, as the device names it.
inline bool IsHumidity(const std::string& signal) {
  return signal.find("湿") != std::string::npos;
}

}  // namespace bench::report::model_parts
