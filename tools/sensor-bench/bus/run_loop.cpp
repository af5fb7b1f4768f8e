#include "tools/sensor-bench/bus/run_loop.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <set>

#include "host/stand_in/host_private.h"
#include "tools/event_loop/event_loop.h"
#include "tools/open_file_limit.h"
#include "tools/pty_limit.h"
#include "tools/sensor-bench/bus/bus.h"
#include "tools/sensor-bench/bus/bus_plan.h"
#include "tools/sensor-bench/bus/run_summary.h"
#include "tools/sensor-bench/record/capture.h"
#include "tools/sensor-bench/record/csv_log.h"
#include "tools/sensor-bench/record/summary.h"
#include "tools/sensor-bench/shared/strict_json.h"
#include "tools/sensor-bench/shared/usage_error.h"

namespace bench {

namespace {

// Longest sleep, so that Ctrl-C is seen soon.
constexpr auto kLongestWait = std::chrono::milliseconds(100);
// How long a report line may wait in the buffer.
constexpr auto kReportDelay = std::chrono::milliseconds(50);
// What a run holds besides its lines: the standard streams, the epoll set,
// the trace, CSV and capture files, the plug-in, the emulators' loop.
constexpr size_t kDescriptorsOfARun = 32;

}  // namespace

int RunDevices(std::vector<BenchDevice*>& devices, const RunOptions& options,
               EventStream& events, Console& console,
               const volatile std::sig_atomic_t& stop) {
  FILE* const report = console.report();
  int exit_code = 0;
  std::vector<BenchDevice*> unplaced;
  const std::vector<BusPlan> plans = PlanBuses(devices, unplaced);
  // The run's time 0, on the monotonic clock and on the wall.
  const Clock::time_point start = Clock::now();
  events.StartRun(start, WallClock::now());
  CsvLog csv(options.csv, events.health());
  SummaryCounts summary;
  events.Add(csv);
  events.Add(summary);
  // The sinks of this run leave the stream with it.
  struct Leave {
    EventStream& events;
    CsvLog& csv;
    SummaryCounts& summary;
    ~Leave() {
      events.ClearNow();
      events.Remove(csv);
      events.Remove(summary);
    }
  } leave{events, csv, summary};
  LineHealth line_health(events, WatchedLines(plans));
  for (BenchDevice* device : unplaced) {
    RunEvent event;
    event.kind = EventKind::kPortFailed;
    event.devices = {device->id()};
    event.text = "port failed: no \"port\" in the config";
    events.Emit(std::move(event));
    exit_code = 1;
  }
  size_t descriptors = kDescriptorsOfARun;
  for (const BusPlan& plan : plans) descriptors += Bus::Descriptors(plan);
  const std::string shortfall = open_file_limit::Shortfall(
      descriptors, "a run of " + std::to_string(plans.size()) + " lines");
  if (!shortfall.empty()) throw std::runtime_error(shortfall);
  pty_limit::Require(
      EmulatedLines(plans),
      "a run of " + std::to_string(EmulatedLines(plans)) + " emulated lines");

  // The buses' lines and wakes; it outlives them, since they let go of it
  // when they end.
  event_loop::Loop loop;
  std::vector<std::unique_ptr<Bus>> buses;
  std::map<const BenchDevice*, const Bus*> bus_of;
  BusEnv env;
  env.loop = &loop;
  env.interval = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(options.interval));
  env.rounds = options.rounds;
  CaptureWriter capture(options.capture, events.wall_epoch(), events.health());
  env.capture = capture.enabled() ? &capture : nullptr;
  env.epoch = start;
  env.raw = options.raw;
  env.timing = options.timing;
  env.answers = options.raw || csv.enabled();
  env.events = &events;
  for (const BusPlan& plan : plans) {
    if (plan.kind == BusPlan::Kind::kEmulated && !env.emulators) {
      env.emulators = std::make_shared<sensor_sim::ServeLoop>();
    }
  }
  // The run ends when every bus is done, as seen after each of its events
  // and wakes.
  std::set<const Bus*> done;
  for (const BusPlan& plan : plans) {
    auto bus = std::make_unique<Bus>(plan, env);
    Bus* raw = bus.get();
    bus->SetHandled([&done, raw] {
      if (raw->Done()) done.insert(raw);
    });
    if (!bus->Start(Clock::now())) {
      exit_code = 1;
      continue;
    }
    for (const BenchDevice* device : plan.devices) bus_of[device] = raw;
    buses.push_back(std::move(bus));
  }

  for (const auto& bus : buses) {
    if (bus->Done()) done.insert(bus.get());
  }

  const RunCost cost = StartRunCost(env);
  // The report's lines wait for the loop, unless they share the standard
  // output with the plug-in's own, whose order they keep.
  ReportFlush flush;
  if (report != stdout) console.FlushLater(&flush);
  event_loop::Loop::TimerId flush_timer = 0;
  // A write that failed ends the run, as does a reader of the report that
  // went away.
  while (!stop && events.health().Check() && done.size() < buses.size()) {
    // A report line that began to wait in the last turn is flushed by a
    // timer of its own.
    if (flush.waiting && flush_timer == 0) {
      flush_timer = loop.At(flush.since + kReportDelay, [&](Clock::time_point) {
        console.Flush();
        flush.waiting = false;
        flush_timer = 0;
      });
    }
    loop.RunOnce(kLongestWait);
  }
  console.FlushLater(nullptr);
  for (const auto& bus : buses) {
    if (bus->Opened()) bus->EmitSummary();
  }
  PrintRunSummary({devices, bus_of, buses, summary}, cost, env,
                  options.line_summaries, report);
  console.Flush();
  // A line that failed during the run fails it, even when it came back.
  for (const auto& bus : buses) {
    if (bus->Failed()) exit_code = 1;
  }
  buses.clear();
  return exit_code;
}

}  // namespace bench
