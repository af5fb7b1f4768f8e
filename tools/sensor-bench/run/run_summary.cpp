#include "tools/sensor-bench/run/run_summary.h"

#include <sys/resource.h>

#include <algorithm>
#include <string>

namespace bench {

namespace {

// The shortest run whose CPU time is said as a share of a core, in seconds.
constexpr double kShortestSharedRun = 0.1;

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
  const std::string share = CoreShareText(wall, cpu);
  std::fprintf(report,
               "  run: %.3f s, CPU %.3f s%s%s; slipped rounds %llu, latest "
               "start %.1f ms after its time\n",
               wall, cpu, share.c_str(), emulators.c_str(), slipped,
               std::chrono::duration<double, std::milli>(latest).count());
}

void PrintDevices(const RunOutcome& run, FILE* report) {
  for (BenchDevice* device : run.devices) {
    const auto bus = run.bus_of.find(device);
    if (bus == run.bus_of.end() || !bus->second->Opened()) continue;
    const DeviceCounts counts = run.counts.Of(device->id());
    // Rounds not sent because the line was down, and rounds not polled
    // because the device had stopped answering, when there were any.
    std::string more;
    if (counts.port_down > 0) {
      more += ", port down " + std::to_string(counts.port_down);
    }
    // Rounds whose line was not quiet before them, and rounds whose request
    // was answered twice, when there were any.
    if (counts.not_quiet > 0) {
      more += ", line not quiet " + std::to_string(counts.not_quiet);
    }
    if (counts.two_answers > 0) {
      more += ", two answers " + std::to_string(counts.two_answers);
    }
    if (const unsigned int skipped = bus->second->SkippedOf(device)) {
      more += ", skipped " + std::to_string(skipped);
    }
    std::fprintf(report,
                 "  dev %u: rounds %d, readings %u, timeouts %u, bad frames "
                 "%u, late frames %u, exceptions %u%s\n",
                 device->id(), bus->second->RoundsOf(device), counts.readings,
                 counts.timeouts, counts.bad_frames, counts.late_frames,
                 counts.exceptions, more.c_str());
  }
}

}  // namespace

std::string CoreShareText(double wall_s, double cpu_s) {
  // Over a few milliseconds the CPU clock's ticks would be the figure.
  if (wall_s < kShortestSharedRun) return "";
  char text[48];
  std::snprintf(text, sizeof text, " (%.1f %% of a core)",
                100.0 * cpu_s / wall_s);
  return text;
}

RunCost StartRunCost(const BusEnv& env) {
  return {
      Clock::now(), ProcessCpuTime(),
      env.emulators ? env.emulators->CpuTime() : std::chrono::nanoseconds(0)};
}

void PrintRunSummary(const RunOutcome& run, const RunCost& cost,
                     const BusEnv& env, bool lines, FILE* report) {
  std::fprintf(report, "summary\n");
  PrintDevices(run, report);
  if (!lines) return;
  for (const auto& bus : run.buses) {
    if (bus->Opened()) bus->PrintSummary(report, run.counts);
  }
  PrintRunCost(cost, env, run.buses, report);
}

}  // namespace bench
