// The fields of the text-line sensor's records: "Te:" with one character
// (the sign) and a decimal number before "C", "Hu:" with a decimal number
// before "%". A decimal number is one or more ASCII digits, a point, one or
// more digits. Each field is the first in the text, as a leftmost search for
// the patterns Te:(.)(\d+\.\d+)C and Hu:(\d+\.\d+)% finds it; any byte,
// a line feed or NUL included, can stand for the sign.
#pragma once

#include <optional>
#include <string_view>

namespace acquisition {

struct TemperatureField {
  char sign;
  std::string_view number;  // within the text searched
};

std::optional<TemperatureField> FindTemperatureField(std::string_view text);
std::optional<std::string_view> FindHumidityField(std::string_view text);

// The value of a decimal number as the C library's atof reads it in the
// process's locale and rounding mode.
double DecimalValue(std::string_view number);

}  // namespace acquisition
