#include <cstdio>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/sensor-bench/bus/bus.h"
#include "tools/sensor-bench/bus/bus_plan.h"
#include "tools/sensor-bench/output/capture.h"
#include "tools/sensor-bench/run/run_loop.h"
#include "tools/sensor-bench/run/run_summary.h"
#include "tools/sensor-bench/shared/bounded_lines.h"
#include "tools/sensor-bench/shared/local_time.h"
#include "tools/sensor-bench/shared/strict_json.h"
#include "tools/sensor-bench/shared/usage_error.h"

namespace bench {

namespace {

// What a capture without a start time is dated from.
constexpr const char* kUndatedStart = "1970-01-01 00:00:00";

// The devices' buses, attached to no line, and the summary counts of what
// they replay.
class Replayer {
 public:
  Replayer(std::vector<BenchDevice*>& devices, EventStream& events)
      : events_(events) {
    // The capture's time 0; its wall time is the header's.
    env_.epoch = Clock::now();
    env_.events = &events;
    events.StartRun(env_.epoch, *FromLocalTimeText(kUndatedStart));
    events.Add(counts_);
    std::vector<BenchDevice*> unplaced;
    for (const BusPlan& plan : PlanBuses(devices, unplaced)) {
      buses_.push_back(std::make_unique<Bus>(plan, env_));
      buses_.back()->StartReplay();
      for (const BenchDevice* device : plan.devices) {
        bus_of_[device] = buses_.back().get();
      }
    }
  }
  ~Replayer() {
    events_.ClearNow();
    events_.Remove(counts_);
  }
  Replayer(const Replayer&) = delete;
  Replayer& operator=(const Replayer&) = delete;

  // One record, `where` in the capture.
  void Play(const CaptureRecord& record, const std::string& where) {
    if (record.kind == CaptureRecord::Kind::kLine && record.port.empty()) {
      Header(record);
      return;
    }
    // A line's own records go to the buses of its port; the others to
    // the bus of their device.
    const bool of_line = record.kind == CaptureRecord::Kind::kLine ||
                         record.kind == CaptureRecord::Kind::kStray;
    bool played = false;
    for (const auto& bus : buses_) {
      const bool ours =
          of_line ? bus->Named(record.port) : bus->Holds(record.dev);
      if (!ours) continue;
      bus->Replay(record);
      played = true;
      if (!of_line) break;
    }
    if (!played && !of_line) {
      throw UsageError(where + ": no running device with data id " +
                       std::to_string(record.dev));
    }
  }

  // The end of the capture: each line's summary, as the run ended with
  // it, dated by the capture's last line. A capture without the run's
  // interval cannot give one (its busy share is of the interval); that is
  // said once, to `say` when given.
  void SumUpLines(FILE* say) {
    if (interval_known_) {
      for (const auto& bus : buses_) bus->EmitSummary();
      return;
    }
    if (say == nullptr) return;
    std::fprintf(say,
                 "capture: records no interval (format %d; runs record it "
                 "from format 4): the lines' summaries are left out\n",
                 format_);
  }

  void PrintSummary(const std::vector<BenchDevice*>& devices,
                    FILE* summary) const {
    PrintRunSummary({devices, bus_of_, buses_, counts_}, StartRunCost(env_),
                    env_, false, summary);
    std::fflush(summary);
  }

  unsigned int mismatches() const {
    unsigned int mismatches = 0;
    for (const auto& bus : buses_) mismatches += bus->mismatches();
    return mismatches;
  }

 private:
  void Header(const CaptureRecord& header) {
    const auto wall = FromLocalTimeText(header.event);
    if (wall) events_.StartRun(env_.epoch, *wall);
    format_ = header.format;
    interval_known_ = header.interval.has_value();
    if (header.interval) env_.interval = *header.interval;
    for (const auto& bus : buses_) {
      bus->ReplayFormat(header.format);
      bus->ReplayInterval(env_.interval);
    }
  }

  EventStream& events_;
  BusEnv env_;
  int format_ = 0;
  bool interval_known_ = false;
  SummaryCounts counts_;
  std::vector<std::unique_ptr<Bus>> buses_;
  std::map<const BenchDevice*, const Bus*> bus_of_;
};

}  // namespace

int ReplayCapture(std::istream& capture, std::vector<BenchDevice*>& devices,
                  EventStream& events,
                  const std::function<void(const CaptureRecord&)>& before,
                  FILE* summary) {
  Replayer replayer(devices, events);
  std::string text;
  BoundedLines lines(capture, "capture");
  while (lines.Next(text)) {
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    const std::string where = lines.Where();
    CaptureRecord record;
    try {
      record = ReadCaptureRecord(ParseStrictJson(text, where));
    } catch (const std::invalid_argument& e) {
      throw UsageError(where + ": " + e.what());
    }
    if (before) before(record);
    replayer.Play(record, where);
  }
  replayer.SumUpLines(summary);
  if (summary != nullptr) replayer.PrintSummary(devices, summary);
  return replayer.mismatches() > 0 ? 1 : 0;
}

}  // namespace bench
