// The run's summary counts, as a sink of its events: per device its
// readings and what failed, per line its failures. The summary printed at
// the end of a run reads them.
#pragma once

#include <map>
#include <string>

#include "tools/sensor-bench/output/run_event.h"

namespace bench {

struct DeviceCounts {
  unsigned int readings = 0;
  unsigned int timeouts = 0;  // no answer
  unsigned int bad_frames = 0;
  unsigned int late_frames = 0;
  unsigned int exceptions = 0;
  unsigned int echoes = 0;
  unsigned int spikes = 0;
  unsigned int alarm_changes = 0;
  unsigned int change_reports = 0;
  unsigned int slipped = 0;
  unsigned int port_down = 0;    // rounds not sent: the line was down
  unsigned int not_quiet = 0;    // rounds not sent: the line was not quiet
  unsigned int two_answers = 0;  // rounds answered twice: none taken
};

class SummaryCounts : public EventSink {
 public:
  void OnEvent(const RunEvent& event) override;

  // Zero counts for a device or line without events.
  DeviceCounts Of(unsigned int dev) const;
  unsigned int PortFailures(const std::string& bus) const;

 private:
  std::map<unsigned int, DeviceCounts> devices_;
  std::map<std::string, unsigned int> port_failures_;
};

}  // namespace bench
