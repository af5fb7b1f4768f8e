// The patterns of the text-line sensor's fields: "Te:" with a sign and a
// decimal number before "C", "Hu:" with a decimal number before "%".
#pragma once

#include <boost/regex.hpp>

#include "device/general_temp_humid.h"

struct GeneralTempHumid::TextPatterns {
  boost::regex temperature{R"(Te:(.)(\d+\.\d+)C)"};
  boost::regex humidity{R"(Hu:(\d+\.\d+)%)"};
};
