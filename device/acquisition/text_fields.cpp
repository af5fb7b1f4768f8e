#include "device/acquisition/text_fields.h"

#include <langinfo.h>

#include <cfenv>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace acquisition {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The end of the decimal number at `at` when `terminator` follows it, else
// npos. The digit runs are taken whole: neither a point nor the terminator
// is a digit, so no shorter run can match.
std::size_t DecimalEnd(std::string_view text, std::size_t at, char terminator) {
  std::size_t i = at;
  while (i < text.size() && IsDigit(text[i])) ++i;
  if (i == at || i >= text.size() || text[i] != '.')
    return std::string_view::npos;
  const std::size_t fraction = ++i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  if (i == fraction || i >= text.size() || text[i] != terminator) {
    return std::string_view::npos;
  }
  return i;
}

}  // namespace

std::optional<TemperatureField> FindTemperatureField(std::string_view text) {
  constexpr std::string_view kLabel = "Te:";
  for (std::size_t at = text.find(kLabel); at != std::string_view::npos;
       at = text.find(kLabel, at + 1)) {
    const std::size_t sign = at + kLabel.size();
    if (sign >= text.size()) break;
    const std::size_t end = DecimalEnd(text, sign + 1, 'C');
    if (end != std::string_view::npos) {
      return TemperatureField{text[sign],
                              text.substr(sign + 1, end - sign - 1)};
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> FindHumidityField(std::string_view text) {
  constexpr std::string_view kLabel = "Hu:";
  for (std::size_t at = text.find(kLabel); at != std::string_view::npos;
       at = text.find(kLabel, at + 1)) {
    const std::size_t number = at + kLabel.size();
    const std::size_t end = DecimalEnd(text, number, '%');
    if (end != std::string_view::npos) {
      return text.substr(number, end - number);
    }
  }
  return std::nullopt;
}

double DecimalValue(std::string_view number) {
  // Where the C library would read the same digits the same way (a point as
  // the locale's radix, rounding to nearest), the number is read without
  // it; a number out of the double's range is left to it too.
  // The C library answers from the locale's own constant data, which only a
  // setlocale on another thread could change, as it could atof's reading.
  // NOLINTNEXTLINE(concurrency-mt-unsafe)
  const char* radix = nl_langinfo(RADIXCHAR);
  if (radix != nullptr && std::strcmp(radix, ".") == 0 &&
      std::fegetround() == FE_TONEAREST) {
    double value = 0.0;
    const std::from_chars_result read =
        std::from_chars(number.data(), number.data() + number.size(), value);
    if (read.ec == std::errc() && read.ptr == number.data() + number.size()) {
      return value;
    }
  }
  return std::atof(std::string(number).c_str());
}

}  // namespace acquisition
