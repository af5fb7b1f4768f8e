// The trace: one JSON object per line, in call order. Every host call a
// device makes, every operation the bench calls on a device after it
// returns, each device's config entry before its InitSetting, and what the
// bus decided of a round (no answer, a refused frame, a held spike). The
// same for run and replay, so a field run can be compared with the replay of
// its capture; `sensor-bench report` draws it.
#pragma once

#include <fstream>
#include <functional>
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
  // Every line handed to `sink` instead of written (a report reads a
  // capture's replay this way).
  explicit Trace(std::function<void(const Json::Value&)> sink);

  void Config(unsigned int dev, const Json::Value& entry);
  // {"dev", "event": what, more fields}: "no answer", "bad frame", "late
  // frame", "exception 02", "spike held".
  void Event(unsigned int dev, const std::string& what,
             const Json::Value& fields = Json::Value(Json::objectValue));
  // Whether lines go anywhere: a file or a sink. Callers build trace
  // lines only then.
  bool enabled() const { return out_.is_open() || sink_ != nullptr; }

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
  std::function<void(const Json::Value&)> sink_;
};

}  // namespace bench
