// Reading what sensor-bench scan prints and writes: the config entry it
// prints for each sensor ("  entry: {...}") and how an entry settles its
// version.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include <json/reader.h>
#include <json/value.h>

namespace scan_output {

// The entry printed for `slave`; null (and a failure) when there is none.
inline Json::Value EntryOfSlave(const std::string& output, int slave) {
  std::istringstream lines(output);
  const std::string mark = "  entry: ";
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(mark, 0) != 0) continue;
    Json::Value entry;
    EXPECT_TRUE(Json::Reader().parse(line.substr(mark.size()), entry)) << line;
    if (entry["settings"]["link"]["slave"] == slave) return entry;
  }
  ADD_FAILURE() << "no entry of slave " << slave << " in\n" << output;
  return Json::Value();
}

// "3" for an entry settled as version 3, "[4,6]" for one unsettled between
// 4 and 6; an entry that is both, or neither, says so.
inline std::string SettledAs(const Json::Value& entry) {
  const Json::Value& version = entry["settings"]["appSetting"]["version"];
  const Json::Value& unsettled = entry["unsettled"];
  if (!version.isNull() && !unsettled.isNull())
    return "both a version and unsettled";
  if (!version.isNull()) return std::to_string(version.asInt());
  if (unsettled.isNull()) return "neither a version nor unsettled";
  std::string out = "[";
  for (const Json::Value& candidate : unsettled["candidates"]) {
    out += (out.size() > 1 ? "," : "") + std::to_string(candidate.asInt());
  }
  return out + "]";
}

}  // namespace scan_output
