// Host calls of the alarm passes written as one line each, so that a whole
// sequence (names, order and arguments) compares in one expectation.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "host/stand_in/host_private.h"

namespace host_calls {

inline std::string Describe(const standin::HostCall& call) {
  std::ostringstream out;
  out << call.name;
  const Json::Value& args = call.args;
  if (call.name == "CheckThreshold") {
    out << " " << args["id"].asString() << " " << args["name"].asString() << " "
        << args["value"].asFloat() << " " << args["flag"].asInt();
  } else if (call.name == "CheckThresholdBool") {
    out << " " << args["level"].asInt() << " [";
    for (Json::ArrayIndex i = 0; i < args["texts"].size(); ++i) {
      out << (i ? "|" : "") << args["texts"][i].asString();
    }
    out << "] " << (args["condition"].asBool() ? "true" : "false") << " "
        << args["flag"].asInt();
  } else if (call.name == "CheckAOReport") {
    out << " " << args["id"].asString() << " " << args["value"].asFloat();
  }
  return out.str();
}

// Every call of the host, described, oldest first.
inline std::vector<std::string> All(const HostPrivate& host) {
  std::vector<std::string> out;
  for (const auto& call : host.calls) out.push_back(Describe(call));
  return out;
}

// Only the calls of the alarm passes.
inline std::vector<std::string> Alarms(const HostPrivate& host) {
  std::vector<std::string> out;
  for (const auto& call : host.calls) {
    if (call.name == "CheckThreshold" || call.name == "CheckThresholdBool" ||
        call.name == "CheckAOReport") {
      out.push_back(Describe(call));
    }
  }
  return out;
}

}  // namespace host_calls
