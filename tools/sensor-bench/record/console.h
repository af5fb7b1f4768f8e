// The report a user reads, as a sink of the run's events: a line per event,
// "2026-12-18 21:57:38  dev 7  reading ...", stamped with the event's time.
// An event of a line names every device on it: "dev 7, 8  port ... failed".
#pragma once

#include <chrono>
#include <cstdio>

#include "tools/sensor-bench/record/run_event.h"

namespace bench {

// Report lines that wait in the stream's buffer for the run loop, which
// writes them together a short while after the first (a run of thousands
// of devices makes one write for many lines, not one a line).
struct ReportFlush {
  bool waiting = false;
  std::chrono::steady_clock::time_point since{};
};

class Console : public EventSink {
 public:
  explicit Console(FILE* report) : report_(report) {}

  FILE* report() const { return report_; }
  // Lines are flushed at once unless `flush` is set (null again: at once).
  void FlushLater(ReportFlush* flush) { flush_ = flush; }

  void OnEvent(const RunEvent& event) override;

 private:
  FILE* report_;
  ReportFlush* flush_ = nullptr;
};

}  // namespace bench
