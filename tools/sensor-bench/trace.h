// The trace: one JSON object per line, in call order. Every host call a
// device makes, and every operation the bench calls on a device after it
// returns. The same for run and replay, so a field run can be compared with
// the replay of its capture.
#pragma once

#include <fstream>
#include <string>

#include <json/value.h>

#include "host/stand_in/host_private.h"

namespace bench {

// A published or saved record as the trace shows it.
Json::Value RecordJson(const std::string& bytes);

class Trace {
 public:
  // An empty path writes no trace. Throws UsageError when it cannot write.
  explicit Trace(const std::string& path);

  void HostCall(unsigned int dev, const standin::HostCall& call);
  void OpResult(unsigned int dev, const std::string& op,
                const Json::Value& result);
  void OpError(unsigned int dev, const std::string& op,
               const std::string& error);

 private:
  // {"dev", "op", outcome: value}, outcome "result" or "error".
  void OpLine(unsigned int dev, const std::string& op, const char* outcome,
              const Json::Value& value);
  void Write(const Json::Value& line);
  std::ofstream out_;
};

}  // namespace bench
