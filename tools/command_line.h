// Command-line conventions shared by sensor-bench and sensor-sim: values
// that are checked with messages naming the option and the value, defaults
// shown in --help, and the program's version.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace command_line {

constexpr int kExitUsage = 2;

// The range as --help and the messages show it: "1 to 247".
template <typename T>
std::string RangeText(T low, T high) {
  std::ostringstream text;
  text << low << " to " << high;
  return text.str();
}

// A number within [low, high]; whole ones only when `whole`. CLI11 prefixes
// the message with the option's name: "--interval: 'abc' is not a number".
inline CLI::Validator Number(double low, double high, bool whole,
                             const std::string& range) {
  return CLI::Validator(
      [=](std::string& value) -> std::string {
        const std::string quoted = "'" + value + "'";
        const char* begin = value.c_str();
        char* end = nullptr;
        errno = 0;
        const double number = std::strtod(begin, &end);
        if (value.empty() || end == begin || *end != '\0' ||
            std::isnan(number)) {
          return quoted + " is not a number";
        }
        if (whole && (std::isinf(number) || std::floor(number) != number ||
                      value.find_first_of(".eExXpP") != std::string::npos)) {
          return quoted + " is not a whole number";
        }
        if (errno == ERANGE || number < low || number > high) {
          return quoted + " is out of range (" + range + ")";
        }
        return "";
      },
      range, "");
}

// A whole number within [low, high].
inline CLI::Validator Whole(long long low, long long high) {
  return Number(static_cast<double>(low), static_cast<double>(high), true,
                RangeText(low, high));
}

// A number within [low, high].
inline CLI::Validator Real(double low, double high) {
  return Number(low, high, false, RangeText(low, high));
}

// Any finite number.
inline CLI::Validator AnyReal() {
  return Number(-HUGE_VAL, HUGE_VAL, false, "");
}

// One of the given words: "--parity: 'X' is not N, E or O".
inline CLI::Validator OneOf(const std::vector<std::string>& words) {
  std::string listed;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) listed += i + 1 == words.size() ? " or " : ", ";
    listed += words[i];
  }
  return CLI::Validator(
      [=](std::string& value) -> std::string {
        for (const std::string& word : words) {
          if (value == word) return "";
        }
        return "'" + value + "' is not " + listed;
      },
      listed, "");
}

// The option's default at the end of its description, as --help shows it:
// `text` when given, else the variable's value when the option was added.
inline CLI::Option* WithDefault(CLI::Option* option,
                                const std::string& text = "") {
  std::string shown = text;
  if (shown.empty()) {
    option->capture_default_str();
    shown = option->get_default_str();
    option->default_str("");
  }
  option->description(option->get_description() + " (default: " + shown + ")");
  return option;
}

}  // namespace command_line
