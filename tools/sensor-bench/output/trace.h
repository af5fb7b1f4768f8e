// The trace: one JSON object per line, in call order. A header,
//   {"trace": "sensor-bench", "format": 2}
// then every host call a device makes, every operation the bench calls on a
// device after it returns, each device's config entry before its
// InitSetting, and, as a sink of the run's events, every event with its
// times: {"dev": 7, "event": "no answer", "round": 3, "t": 501200, "time":
// "2026-12-18 21:57:38.501"} ("t": µs since the run's start; an event of a
// line has "bus" and "devs" in place of "dev"). The same for run and
// replay, so a field run can be compared with the replay of its capture;
// `sensor-bench report` draws it. Format 1 (no header) had no reading,
// alarm, change report, line or slipped-round events and no times.
#pragma once

#include <fstream>
#include <functional>
#include <string>

#include <json/value.h>

#include "device/general_temp_humid_data.h"
#include "host/stand_in/host_private.h"
#include "tools/sensor-bench/output/output_health.h"
#include "tools/sensor-bench/output/run_event.h"

namespace bench {

// A published or saved record as the trace shows it.
Json::Value RecordJson(const std::string& bytes);
// A record's time stamp as the trace and the report show it:
// "2026-12-18 21:57:38".
std::string RecordTimeText(const PackedTime& time);

class Trace : public EventSink {
 public:
  // An empty path writes no trace. Throws UsageError when it cannot open
  // the file; a write that fails later is recorded in `health`, and the
  // trace writes nothing more.
  Trace(const std::string& path, OutputHealth& health);
  // Every line handed to `sink` instead of written (a report reads a
  // capture's replay this way).
  explicit Trace(std::function<void(const Json::Value&)> sink);

  void Config(unsigned int dev, const Json::Value& entry);
  // An event's line; none for a line of the console alone.
  void OnEvent(const RunEvent& event) override;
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
  std::string path_;
  OutputHealth* health_ = nullptr;
  std::ofstream out_;
  std::function<void(const Json::Value&)> sink_;
};

}  // namespace bench
