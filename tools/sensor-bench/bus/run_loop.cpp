#include "tools/sensor-bench/bus/run_loop.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <set>

#include "host/stand_in/host_private.h"
#include "tools/event_loop/event_loop.h"
#include "tools/open_file_limit.h"
#include "tools/sensor-bench/bus/bus.h"
#include "tools/sensor-bench/bus/bus_plan.h"
#include "tools/sensor-bench/record/capture.h"
#include "tools/sensor-bench/record/csv_log.h"
#include "tools/sensor-bench/record/summary.h"
#include "tools/sensor-bench/shared/strict_json.h"
#include "tools/sensor-bench/shared/usage_error.h"

namespace bench {

namespace {

// What a capture without a start time is dated from.
constexpr const char* kUndatedStart = "1970-01-01 00:00:00";

// Longest sleep, so that Ctrl-C is seen soon.
constexpr auto kLongestWait = std::chrono::milliseconds(100);
// How long a report line may wait in the buffer.
constexpr auto kReportDelay = std::chrono::milliseconds(50);
// What a run holds besides its lines: the standard streams, the epoll set,
// the trace, CSV and capture files, the plug-in, the emulators' loop.
constexpr size_t kDescriptorsOfARun = 32;

// The CPU time the whole process has used, every thread's.
std::chrono::microseconds ProcessCpuTime() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto of = [](const timeval& t) {
    return std::chrono::seconds(t.tv_sec) +
           std::chrono::microseconds(t.tv_usec);
  };
  return of(usage.ru_utime) + of(usage.ru_stime);
}

// What the polling cost: the wall and CPU time from the first poll to the
// last answer (the emulated sensors' thread included, and shown apart), and
// whether every round started on its time.
struct RunCost {
  Clock::time_point start;
  std::chrono::microseconds cpu_at_start;
  std::chrono::nanoseconds emulators_at_start{};
};

void PrintRunCost(const RunCost& cost, const BusEnv& env,
                  const std::vector<std::unique_ptr<Bus>>& buses,
                  FILE* report) {
  const double wall =
      std::chrono::duration<double>(Clock::now() - cost.start).count();
  const double cpu =
      std::chrono::duration<double>(ProcessCpuTime() - cost.cpu_at_start)
          .count();
  unsigned long long slipped = 0;
  Clock::duration latest{};
  for (const auto& bus : buses) {
    slipped += bus->slipped();
    latest = std::max(latest, bus->latest_start());
  }
  std::string emulators;
  if (env.emulators) {
    char text[64];
    std::snprintf(text, sizeof text, ", of which the emulated sensors %.3f s",
                  std::chrono::duration<double>(env.emulators->CpuTime() -
                                                cost.emulators_at_start)
                      .count());
    emulators = text;
  }
  std::fprintf(report,
               "  run: %.3f s, CPU %.3f s (%.1f %% of a core)%s; slipped "
               "rounds %llu, latest start %.1f ms after its time\n",
               wall, cpu, wall > 0 ? 100.0 * cpu / wall : 0.0,
               emulators.c_str(), slipped,
               std::chrono::duration<double, std::milli>(latest).count());
}

void PrintSummary(const std::vector<BenchDevice*>& devices,
                  const std::map<const BenchDevice*, const Bus*>& bus_of,
                  const std::vector<std::unique_ptr<Bus>>& buses,
                  const SummaryCounts& summary, FILE* report) {
  std::fprintf(report, "summary\n");
  for (BenchDevice* device : devices) {
    const auto bus = bus_of.find(device);
    if (bus == bus_of.end() || !bus->second->Opened()) continue;
    const DeviceCounts counts = summary.Of(device->id());
    // Rounds not sent because the line was down, when there were any.
    const std::string port_down =
        counts.port_down > 0 ? ", port down " + std::to_string(counts.port_down)
                             : std::string();
    std::fprintf(report,
                 "  dev %u: rounds %d, readings %u, timeouts %u, bad frames "
                 "%u, late frames %u, exceptions %u%s\n",
                 device->id(), bus->second->RoundsOf(device), counts.readings,
                 counts.timeouts, counts.bad_frames, counts.late_frames,
                 counts.exceptions, port_down.c_str());
  }
  for (const auto& bus : buses) {
    if (bus->Opened()) bus->PrintSummary(report, summary);
  }
}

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
  CsvLog csv(options.csv);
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
  CaptureWriter capture(options.capture, events.wall_epoch());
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

  const RunCost cost{
      Clock::now(), ProcessCpuTime(),
      env.emulators ? env.emulators->CpuTime() : std::chrono::nanoseconds(0)};
  // The report's lines wait for the loop, unless they share the standard
  // output with the plug-in's own, whose order they keep.
  ReportFlush flush;
  if (report != stdout) console.FlushLater(&flush);
  event_loop::Loop::TimerId flush_timer = 0;
  while (!stop && done.size() < buses.size()) {
    // A report line that began to wait in the last turn is flushed by a
    // timer of its own.
    if (flush.waiting && flush_timer == 0) {
      flush_timer = loop.At(flush.since + kReportDelay, [&](Clock::time_point) {
        std::fflush(report);
        flush.waiting = false;
        flush_timer = 0;
      });
    }
    loop.RunOnce(kLongestWait);
  }
  console.FlushLater(nullptr);
  PrintSummary(devices, bus_of, buses, summary, report);
  PrintRunCost(cost, env, buses, report);
  std::fflush(report);
  // A line that failed during the run fails it, even when it came back.
  for (const auto& bus : buses) {
    if (bus->Failed()) exit_code = 1;
  }
  buses.clear();
  return exit_code;
}

int ReplayCapture(std::istream& capture, std::vector<BenchDevice*>& devices,
                  EventStream& events,
                  const std::function<void(const CaptureLine&)>& before) {
  std::vector<BenchDevice*> unplaced;
  std::vector<std::unique_ptr<Bus>> buses;
  // The capture's time 0; its wall time is the header's.
  BusEnv env;
  env.epoch = Clock::now();
  env.events = &events;
  events.StartRun(env.epoch, *FromLocalTimeText(kUndatedStart));
  struct Leave {
    EventStream& events;
    ~Leave() { events.ClearNow(); }
  } leave{events};
  for (const BusPlan& plan : PlanBuses(devices, unplaced)) {
    buses.push_back(std::make_unique<Bus>(plan, env));
    buses.back()->StartReplay();
  }
  std::string text;
  for (int number = 1; std::getline(capture, text); ++number) {
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    const std::string where = "capture line " + std::to_string(number);
    CaptureLine line;
    try {
      line = ReadCaptureLine(ParseStrictJson(text, where));
    } catch (const std::invalid_argument& e) {
      throw UsageError(where + ": " + e.what());
    }
    if (before) before(line);
    const bool header =
        line.kind == CaptureLine::Kind::kLine && line.port.empty();
    if (header) {
      const auto wall = FromLocalTimeText(line.event);
      if (wall) events.StartRun(env.epoch, *wall);
      for (const auto& bus : buses) bus->ReplayFormat(line.format);
      continue;
    }
    bool played = false;
    for (const auto& bus : buses) {
      const bool ours = line.kind == CaptureLine::Kind::kLine
                            ? bus->Named(line.port)
                            : bus->Holds(line.dev);
      if (!ours) continue;
      bus->Replay(line);
      played = true;
      if (line.kind != CaptureLine::Kind::kLine) break;
    }
    if (!played && line.kind != CaptureLine::Kind::kLine) {
      throw UsageError(where + ": no running device with data id " +
                       std::to_string(line.dev));
    }
  }
  unsigned int mismatches = 0;
  for (const auto& bus : buses) mismatches += bus->mismatches();
  return mismatches > 0 ? 1 : 0;
}

}  // namespace bench
