// The command-line checks of a line's settings and a sensor's address, taken
// from the ranges the link settings are read by, so that the tools refuse
// what the settings would and accept all they take.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/stand_in/link_ranges.h"
#include "tools/command_line.h"

namespace command_line {

// A whole number the link key of `range` accepts.
inline CLI::Validator Within(const standin::LinkRange& range) {
  return Whole(range.min, range.max);
}

// One of the parities a link may have.
inline CLI::Validator Parity() {
  std::vector<std::string> words;
  for (const char parity : standin::kParities) words.emplace_back(1, parity);
  return OneOf(words);
}

}  // namespace command_line
