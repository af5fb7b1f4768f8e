/*
 * Plays a recorded capture back through buses planned from the given devices, record by record.
 * Each bus is put in replay mode before the first record is read, and the environment is given no
 * event loop, so the records drive the rounds instead of timers. A record without a port re-dates
 * the run, and the others go to the bus that has the named line or device. The buses count where
 * the replay differs from the capture, and that count decides the exit code.
 */
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/sensor-bench/bus/bus.h"
#include "tools/sensor-bench/bus/bus_plan.h"
#include "tools/sensor-bench/bus/run_loop.h"
#include "tools/sensor-bench/bus/run_summary.h"
#include "tools/sensor-bench/record/capture.h"
#include "tools/sensor-bench/shared/local_time.h"
#include "tools/sensor-bench/shared/strict_json.h"
#include "tools/sensor-bench/shared/usage_error.h"

namespace bench {

namespace {

// What a capture without a start time is dated from.
constexpr const char* kUndatedStart = "1970-01-01 00:00:00";

}  // namespace

int ReplayCapture(std::istream& capture, std::vector<BenchDevice*>& devices,
                  EventStream& events,
                  const std::function<void(const CaptureRecord&)>& before,
                  FILE* summary) {
  std::vector<BenchDevice*> unplaced;
  std::vector<std::unique_ptr<Bus>> buses;
  // The capture's time 0; its wall time is the header's.
  BusEnv env;
  env.epoch = Clock::now();
  env.events = &events;
  events.StartRun(env.epoch, *FromLocalTimeText(kUndatedStart));
  SummaryCounts counts;
  events.Add(counts);
  // Runs on the UsageError exits too. Declared after counts, it is destroyed first, so the stream
  // lets go of the sink while that still exists.
  struct Leave {
    EventStream& events;
    SummaryCounts& counts;
    ~Leave() {
      events.ClearNow();
      events.Remove(counts);
    }
  } leave{events, counts};
  std::map<const BenchDevice*, const Bus*> bus_of;
  for (const BusPlan& plan : PlanBuses(devices, unplaced)) {
    buses.push_back(std::make_unique<Bus>(plan, env));
    buses.back()->StartReplay();
    for (const BenchDevice* device : plan.devices) {
      bus_of[device] = buses.back().get();
    }
  }
  std::string text;
  // Blank lines are skipped but still counted, so the number in an error is the line's place in
  // the input.
  for (int number = 1; std::getline(capture, text); ++number) {
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    const std::string where = "capture line " + std::to_string(number);
    CaptureRecord line;
    try {
      line = ReadCaptureRecord(ParseStrictJson(text, where));
    } catch (const std::invalid_argument& e) {
      throw UsageError(where + ": " + e.what());
    }
    if (before) before(line);
    const bool header =
        line.kind == CaptureRecord::Kind::kLine && line.port.empty();
    if (header) {
      // The epoch stays the same and only the wall time changes; a start that cannot be read
      // leaves the date already set.
      const auto wall = FromLocalTimeText(line.event);
      if (wall) events.StartRun(env.epoch, *wall);
      for (const auto& bus : buses) bus->ReplayFormat(line.format);
      continue;
    }
    bool played = false;
    // A kLine record goes to every bus that answers to its port, a device's record to the first
    // that holds the device.
    for (const auto& bus : buses) {
      const bool ours = line.kind == CaptureRecord::Kind::kLine
                            ? bus->Named(line.port)
                            : bus->Holds(line.dev);
      if (!ours) continue;
      bus->Replay(line);
      played = true;
      if (line.kind != CaptureRecord::Kind::kLine) break;
    }
    // A kLine record that matches no bus is passed over, but a device's record without a bus ends
    // the replay.
    if (!played && line.kind != CaptureRecord::Kind::kLine) {
      throw UsageError(where + ": no running device with data id " +
                       std::to_string(line.dev));
    }
  }
  if (summary != nullptr) {
    PrintRunSummary({devices, bus_of, buses, counts}, StartRunCost(env), env,
                    false, summary);
    std::fflush(summary);
  }
  unsigned int mismatches = 0;
  for (const auto& bus : buses) mismatches += bus->mismatches();
  return mismatches > 0 ? 1 : 0;
}

}  // namespace bench
