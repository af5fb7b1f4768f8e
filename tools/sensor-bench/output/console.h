// The report a user reads, as a sink of the run's events: a line per event,
// "2026-12-18 21:57:38  dev 7  reading ...", stamped with the event's time.
// An event of a line names every device on it: "dev 7, 8  port ... failed".
// Control characters in a line's text (a sensor's own line under --raw) are
// printed escaped, so that no text drives the terminal.
#pragma once

#include <chrono>
#include <cstdio>

#include "tools/sensor-bench/output/output_health.h"
#include "tools/sensor-bench/output/run_event.h"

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
  // A write that fails is recorded in `health` (when given); a closed
  // pipe as the reader gone.
  explicit Console(FILE* report, OutputHealth* health = nullptr)
      : report_(report), health_(health) {}

  FILE* report() const { return report_; }
  // Lines are flushed at once unless `flush` is set (null again: at once).
  void FlushLater(ReportFlush* flush) { flush_ = flush; }
  // Writes out what waits, and sees whether every line written to the
  // report since went through (the summary's too).
  void Flush();

  void OnEvent(const RunEvent& event) override;

 private:
  void Failed();

  FILE* report_;
  OutputHealth* health_;
  ReportFlush* flush_ = nullptr;
};

}  // namespace bench
