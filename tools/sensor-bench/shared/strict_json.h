// JSON the bench reads from its user: strict (no comments, no trailing
// commas, no duplicate keys, one value) and shallow, so that a malformed
// file is one clear error with its position.
#pragma once

#include <string>

#include <json/value.h>

#include "tools/sensor-bench/shared/usage_error.h"

namespace bench {

constexpr int kMaxNesting = 16;

// Parses `text`; throws UsageError with `what` and the parser's position.
Json::Value ParseStrictJson(const std::string& text, const std::string& what);

// One line of JSON without a trailing line break, numbers exact enough to
// give back every float they came from.
std::string JsonLine(const Json::Value& value);

}  // namespace bench
