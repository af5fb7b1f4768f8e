// How alarm texts write a reading: the host's alarm texts of the fixed alarm
// tables and threshold maps carry the float exactly (9 significant digits),
// the coded alarms of the settings the short form of a default stream (6).
#pragma once

#include <sstream>
#include <string>

#include <boost/lexical_cast.hpp>

namespace value_text {

// 23.4f -> "23.3999996", 25 -> "25".
inline std::string Exact(float value) {
  return boost::lexical_cast<std::string>(value);
}

// 23.4f -> "23.4".
inline std::string Short(float value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

}  // namespace value_text
