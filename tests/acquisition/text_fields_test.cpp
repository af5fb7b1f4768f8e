// The text-line sensor's fields are found as a leftmost regular-expression
// search finds them: Te:(.)(\d+\.\d+)C and Hu:(\d+\.\d+)%, compared with
// Boost.Regex on hand-picked lines and on many lines made of the bytes that
// matter, and their numbers read as atof reads them.
#include <gtest/gtest.h>

#include <cfenv>
#include <clocale>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <boost/regex.hpp>

#include "device/acquisition/text_fields.h"

namespace {

// What the regular expressions find: the sign and number of the first
// temperature field, the number of the first humidity field.
struct Found {
  std::optional<std::string> sign;
  std::optional<std::string> temperature;
  std::optional<std::string> humidity;

  bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Found& found) {
  const auto show = [&](const std::optional<std::string>& text) {
    out << (text ? "\"" + *text + "\"" : std::string("-")) << " ";
  };
  show(found.sign);
  show(found.temperature);
  show(found.humidity);
  return out;
}

Found ByRegex(const std::string& line) {
  static const boost::regex temperature(R"(Te:(.)(\d+\.\d+)C)");
  static const boost::regex humidity(R"(Hu:(\d+\.\d+)%)");
  Found found;
  boost::smatch match;
  if (boost::regex_search(line, match, temperature)) {
    found.sign = match[1].str();
    found.temperature = match[2].str();
  }
  if (boost::regex_search(line, match, humidity)) found.humidity = match[1];
  return found;
}

Found ByScan(const std::string& line) {
  Found found;
  if (const auto field = acquisition::FindTemperatureField(line)) {
    found.sign = std::string(1, field->sign);
    found.temperature = std::string(field->number);
  }
  if (const auto field = acquisition::FindHumidityField(line)) {
    found.humidity = std::string(*field);
  }
  return found;
}

TEST(TextFields, HandPickedLinesAsTheRegularExpressionsFindThem) {
  const std::vector<std::string> lines = {
      "Te:+23.5C Hu:45.2%\r\n",
      "Te:-0.5C",
      "Hu:45.2%",
      "Te:+23.5 C Hu:45.2 %",
      "Te:+23C Hu:45%",
      "Te:+.5C Hu:.5%",
      "Te:+5.C Hu:5.%",
      "Te:+2.3.5C Te:-1.0C",
      "Te:Te:+1.5C",
      "TTe:x12.25CC",
      "Te:123.5C",
      "Te:\n1.5C",
      std::string("Te:\0"
                  "1.5C",
                  8),
      "Hu:Hu:1.5%%",
      "Hu:1.5x Hu:2.5%",
      "Te:+1.5",
      "Te:",
      "Te",
      "",
      "Te:+99999999999999999999999999999999999999999.5C",
      "Hu:0.000000000000000000000000000000000000000001%",
      "Te:+٣.5C",  // Arabic-Indic digit: no ASCII digit
  };
  for (const std::string& line : lines) {
    EXPECT_EQ(ByScan(line), ByRegex(line)) << line;
  }
}

// Lines of the bytes that start, make and end fields, in every order.
TEST(TextFields, GeneratedLinesAsTheRegularExpressionsFindThem) {
  const std::string alphabet = std::string("TeHu:+-.0159C% \r\nx\0", 19);
  std::mt19937 random(20240331);
  std::uniform_int_distribution<std::size_t> length(0, 24);
  std::uniform_int_distribution<std::size_t> byte(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> seeded(0, 3);
  int mismatches = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string line;
    // Most lines start from a field's label, so that many of them match.
    if (seeded(random) != 0) line = seeded(random) % 2 ? "Te:" : "Hu:";
    for (std::size_t n = length(random); n > 0; --n) {
      line += alphabet[byte(random)];
    }
    if (ByScan(line) != ByRegex(line) && ++mismatches <= 10) {
      ADD_FAILURE() << '"' << line << "\": " << ByScan(line) << "/ "
                    << ByRegex(line);
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// atof's reading of the same digits: in the C locale, under another
// rounding mode, and in a locale whose radix is a comma (where atof stops at
// the point) when the machine has one.
TEST(TextFields, NumbersReadAsAtofReadsThem) {
  const std::vector<std::string> numbers = {
      "23.5",
      "0.1",
      "45.2",
      "0.0",
      "00012.50",
      "1.00000000000000011102230246",
      "99999999999999999999999999999999999999999.5",
      "0.000000000000000000000000000000000000000000000000000000000000000000"
      "000000000000000000000000000000000000000000000000000000000000000000"
      "000000000000000000000000000000000000000000000000000000000000000000"
      "000000000000000000000000000000000000000000000000000000000000000000"
      "000000000000000000000000000000000000000000000000000000000000000000"
      "0000000000000000000000000000000000000000000000000000000000000000001",
      "179769313486231570814527423731704356798070567525844996598917476803157"
      "260780028538760589558632766878171540458953514382464234321326889464182"
      "768467546703537516986049910576551282076245490090389328944075868508455"
      "133942304583236903222948165808559332123348274797826204144723168738177"
      "180919299881250404026184124858368.0"};
  const auto expect_as_atof = [&](const char* locale) {
    for (const std::string& number : numbers) {
      const double expected = std::atof(number.c_str());
      const double read = acquisition::DecimalValue(number);
      EXPECT_TRUE(read == expected || (read != read && expected != expected))
          << locale << " " << number << ": " << read << " / " << expected;
    }
  };
  expect_as_atof("C");
  for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    std::fesetround(mode);
    expect_as_atof("C, another rounding mode");
    std::fesetround(FE_TONEAREST);
  }
  const double nearest = acquisition::DecimalValue("0.1");
  std::fesetround(FE_DOWNWARD);
  const double downward = acquisition::DecimalValue("0.1");
  std::fesetround(FE_TONEAREST);
  EXPECT_LT(downward, nearest) << "the rounding mode is honoured";
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  for (const char* comma_locale :
       {"de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
    if (std::setlocale(LC_NUMERIC, comma_locale) == nullptr) continue;
    expect_as_atof(comma_locale);
    break;
  }
  std::setlocale(LC_NUMERIC, previous.c_str());
}

}  // namespace
