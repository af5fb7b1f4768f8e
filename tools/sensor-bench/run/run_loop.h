// `sensor-bench run`: polls every device at its own cadence, the devices
// that share a line one transaction at a time, the way the controller's host
// drives its serial devices.
#pragma once

#include <csignal>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "tools/sensor-bench/output/capture.h"
#include "tools/sensor-bench/output/console.h"
#include "tools/sensor-bench/output/run_event.h"
#include "tools/sensor-bench/session/bench_device.h"

namespace bench {

// The longest interval between the polls of one device, in seconds: run
// polls at it, and check judges the lines against it.
constexpr double kLongestInterval = 3600.0;

struct RunOptions {
  int rounds = 20;        // 0: until stopped
  double interval = 1.0;  // seconds between the polls of one device
  bool raw = false;       // a line with each answer's registers
  bool timing = false;    // a line with each answer's response time
  std::string csv;        // a CSV file of the run's events, if given
  std::string capture;    // a capture of every byte on the lines, if given
  // The summary's lines per bus and of the run's cost (not for one read).
  bool line_summaries = true;
};

// Runs the initialised devices, whose events go to `events` (the CSV file's
// and the summary's sinks are added for the run); the summary is printed to
// the console's report. `stop` becomes non-zero on Ctrl-C. Returns the exit
// code: 1 when a device's port could not be opened, else 0. Throws
// UsageError when devices sharing a line disagree on its settings.
int RunDevices(std::vector<BenchDevice*>& devices, const RunOptions& options,
               EventStream& events, Console& console,
               const volatile std::sig_atomic_t& stop);

// `replay CONFIG --capture FILE` (capture_replay.cpp): the capture of a run
// fed through the same master and devices, line by line at its time stamps
// (no waiting), its events dated by the capture's start and time stamps.
// Throws UsageError naming a malformed line. Returns the exit code: 1 when
// the devices did not send what the capture holds, else 0. `before`, when
// given, sees each line (the header too) before it is played; `summary`,
// when given, gets the devices' summary at the end, as a run prints it.
int ReplayCapture(
    std::istream& capture, std::vector<BenchDevice*>& devices,
    EventStream& events,
    const std::function<void(const CaptureRecord&)>& before = nullptr,
    FILE* summary = nullptr);

}  // namespace bench
