// The trace: one JSON object per line, in call order. Every host call a
// device makes, and every operation the bench calls on a device after it
// returns. The same for run and replay, so a field run can be compared with
// the replay of its capture.
#pragma once

#include <fstream>
#include <string>

#include <json/value.h>

#include "device/general_temp_humid_data.h"
#include "host/stand_in/host_private.h"

namespace bench {

// A published or saved record as the trace shows it.
Json::Value RecordJson(const std::string& bytes);
// A record's time stamp as the trace and the report show it:
// "2026-12-18 21:57:38".
std::string RecordTimeText(const PackedTime& time);

class Trace {
 public:
  // An empty path writes no trace. Throws UsageError when it cannot write.
  explicit Trace(const std::string& path);
  bool enabled() const { return out_.is_open(); }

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
