#include "tools/sensor-bench/run/run_loop.h"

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
#include "tools/sensor-bench/output/capture.h"
#include "tools/sensor-bench/output/csv_log.h"
#include "tools/sensor-bench/output/summary.h"
#include "tools/sensor-bench/run/run_summary.h"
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

// The sinks a run adds to the stream, for as long as it runs: its CSV file,
// its summary counts and the watch on its lines.
struct RunSinks {
  RunSinks(EventStream& stream, const RunOptions& options,
           const std::vector<BusPlan>& plans)
      : events(stream),
        csv(options.csv, stream.health()),
        line_health(stream, WatchedLines(plans)) {
    events.Add(csv);
    events.Add(summary);
  }
  ~RunSinks() {
    events.ClearNow();
    events.Remove(csv);
    events.Remove(summary);
  }
  RunSinks(const RunSinks&) = delete;
  RunSinks& operator=(const RunSinks&) = delete;

  EventStream& events;
  CsvLog csv;
  SummaryCounts summary;
  LineHealth line_health;
};

// A run refuses to start what the system cannot hold: its descriptors and
// its emulated lines' pseudo-terminals.
void CheckLimits(const std::vector<BusPlan>& plans) {
  size_t descriptors = kDescriptorsOfARun;
  for (const BusPlan& plan : plans) descriptors += Bus::Descriptors(plan);
  const std::string shortfall = open_file_limit::Shortfall(
      descriptors, "a run of " + std::to_string(plans.size()) + " lines");
  if (!shortfall.empty()) throw std::runtime_error(shortfall);
  pty_limit::Require(
      EmulatedLines(plans),
      "a run of " + std::to_string(EmulatedLines(plans)) + " emulated lines");
}

BusEnv MakeEnv(const RunOptions& options, const std::vector<BusPlan>& plans,
               event_loop::Loop& loop, EventStream& events,
               CaptureWriter& capture, bool csv) {
  BusEnv env;
  env.loop = &loop;
  env.interval = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(options.interval));
  env.rounds = options.rounds;
  env.capture = capture.enabled() ? &capture : nullptr;
  env.epoch = events.epoch();
  env.raw = options.raw;
  env.timing = options.timing;
  env.answers = options.raw || csv;
  env.events = &events;
  for (const BusPlan& plan : plans) {
    if (plan.kind == BusPlan::Kind::kEmulated && !env.emulators) {
      env.emulators = std::make_shared<sensor_sim::ServeLoop>();
    }
  }
  return env;
}

// The buses of a run, and which of them are done: the run ends when every
// bus is, as seen after each of its events and wakes.
struct RunBuses {
  std::vector<std::unique_ptr<Bus>> buses;
  std::map<const BenchDevice*, const Bus*> bus_of;
  std::set<const Bus*> done;
  bool all_started = true;

  void Start(const std::vector<BusPlan>& plans, const BusEnv& env) {
    for (const BusPlan& plan : plans) {
      auto bus = std::make_unique<Bus>(plan, env);
      Bus* raw = bus.get();
      bus->SetHandled([this, raw] {
        if (raw->Done()) done.insert(raw);
      });
      if (!bus->Start(Clock::now())) {
        all_started = false;
        continue;
      }
      for (const BenchDevice* device : plan.devices) bus_of[device] = raw;
      buses.push_back(std::move(bus));
    }
    for (const auto& bus : buses) {
      if (bus->Done()) done.insert(bus.get());
    }
  }
  bool AllDone() const { return done.size() == buses.size(); }
  // A line that failed during the run fails it, even when it came back.
  bool AnyFailed() const {
    for (const auto& bus : buses) {
      if (bus->Failed()) return true;
    }
    return false;
  }
};

// Turns the loop until the run is over: every bus done, Ctrl-C, or a write
// that failed (a reader of the report that went away among them). The
// report's lines wait for the loop, unless they share the standard output
// with the plug-in's own, whose order they keep; a line that began to wait
// in the last turn is flushed by a timer of its own.
void Turn(event_loop::Loop& loop, const RunBuses& run, EventStream& events,
          Console& console, const volatile std::sig_atomic_t& stop) {
  ReportFlush flush;
  if (console.report() != stdout) console.FlushLater(&flush);
  event_loop::Loop::TimerId flush_timer = 0;
  while (!stop && events.health().Check() && !run.AllDone()) {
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
}

void SayUnplaced(const std::vector<BenchDevice*>& unplaced,
                 EventStream& events) {
  for (BenchDevice* device : unplaced) {
    RunEvent event;
    event.kind = EventKind::kPortFailed;
    event.devices = {device->id()};
    event.text = "port failed: no \"port\" in the config";
    event.fields["why"] = "no \"port\" in the config";
    events.Emit(std::move(event));
  }
}

}  // namespace

int RunDevices(std::vector<BenchDevice*>& devices, const RunOptions& options,
               EventStream& events, Console& console,
               const volatile std::sig_atomic_t& stop) {
  std::vector<BenchDevice*> unplaced;
  const std::vector<BusPlan> plans = PlanBuses(devices, unplaced);
  // The run's time 0, on the monotonic clock and on the wall.
  events.StartRun(Clock::now(), WallClock::now());
  RunSinks sinks(events, options, plans);
  SayUnplaced(unplaced, events);
  CheckLimits(plans);

  // The buses' lines and wakes; it outlives them, since they let go of it
  // when they end.
  event_loop::Loop loop;
  CaptureWriter capture(options.capture, events.wall_epoch(),
                        std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::duration<double>(options.interval)),
                        events.health());
  const BusEnv env =
      MakeEnv(options, plans, loop, events, capture, sinks.csv.enabled());
  RunBuses run;
  run.Start(plans, env);
  const RunCost cost = StartRunCost(env);
  Turn(loop, run, events, console, stop);

  for (const auto& bus : run.buses) {
    if (bus->Opened()) bus->EmitSummary();
  }
  PrintRunSummary({devices, run.bus_of, run.buses, sinks.summary}, cost, env,
                  options.line_summaries, console.report());
  console.Flush();
  const bool failed = !unplaced.empty() || !run.all_started || run.AnyFailed();
  run.buses.clear();
  return failed ? 1 : 0;
}

}  // namespace bench
