// The bench at scale: one sensor-bench process polling many sensors at a
// fixed interval, and what it costs. Two runs:
//   - --emulated N in-process emulated sensors, each on a line of its own
//     ("port": "emulated"), served by the bench's own emulator thread;
//   - --external N sensors outside the bench: --lines sensor-sim processes,
//     each a bus of N / lines slaves on a pseudo-terminal.
// For each it prints the bench's CPU share while polling (its own summary's
// "run:" line: every thread of the bench, the emulated sensors' apart; for
// the external run the sensor-sim processes' CPU, from wait4, apart and
// added to it), slipped rounds, the latest start, and whether every reading
// arrived. The defaults are the runs of docs/performance.md.
//
//   perf_scale [--emulated N] [--external N] [--lines N] [--rounds N]
//               [--interval SECONDS]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <json/value.h>
#include <json/writer.h>
#include <CLI/CLI.hpp>

#include "benchmarks/child_process.h"

namespace {

using child_process::Child;
using child_process::Cost;

struct Options {
  int emulated = 2000;
  int external = 4000;
  int lines = 20;
  int rounds = 60;
  double interval = 1.0;
  std::string sensor_sim = SENSOR_SIM_PATH;
  std::string sensor_bench = SENSOR_BENCH_PATH;
  std::filesystem::path scratch;
};

Json::Value Device(int data_id, const std::string& port, int slave) {
  Json::Value device;
  device["data_id"] = data_id;
  device["port"] = port;
  device["settings"]["appSetting"]["version"] = 1;
  device["settings"]["appSetting"]["b_mode"] = 4;
  device["settings"]["link"]["slave"] = slave;
  return device;
}

void WriteJson(const std::string& path, const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  std::ofstream(path) << Json::writeString(builder, value);
}

// What the bench's summary says of the run.
struct Summary {
  double wall = 0;
  double cpu = 0;
  double share = 0;
  double emulators = 0;
  unsigned long long slipped = 0;
  double latest_ms = 0;
  unsigned long long readings = 0;
  bool found = false;
};

Summary ReadSummary(const std::string& report) {
  Summary summary;
  std::ifstream in(report);
  for (std::string line; std::getline(in, line);) {
    unsigned int dev = 0;
    int rounds = 0;
    unsigned long long readings = 0;
    if (std::sscanf(line.c_str(), "  dev %u: rounds %d, readings %llu", &dev,
                    &rounds, &readings) == 3) {
      summary.readings += readings;
    }
    if (line.rfind("  run: ", 0) != 0) continue;
    summary.found =
        std::sscanf(line.c_str(), "  run: %lf s, CPU %lf s (%lf", &summary.wall,
                    &summary.cpu, &summary.share) == 3;
    const size_t emulators = line.find("emulated sensors ");
    if (emulators != std::string::npos) {
      summary.emulators = std::stod(line.substr(emulators + 17));
    }
    const size_t slipped = line.find("slipped rounds ");
    if (slipped != std::string::npos) {
      std::sscanf(line.c_str() + slipped,
                  "slipped rounds %llu, latest start %lf", &summary.slipped,
                  &summary.latest_ms);
    }
  }
  return summary;
}

// Runs the bench on `config` and prints what its summary says; the summary,
// or nothing when the run failed or missed readings.
std::optional<Summary> Run(const Options& options, const std::string& name,
                           const Json::Value& config, size_t sensors) {
  const std::string config_path = (options.scratch / (name + ".json")).string();
  const std::string report = (options.scratch / (name + ".txt")).string();
  WriteJson(config_path, config);
  std::ostringstream interval;
  interval << options.interval;
  Child bench({options.sensor_bench, "run", config_path, "--rounds",
               std::to_string(options.rounds), "--interval", interval.str()},
              report);
  const Cost cost = bench.Wait();
  const Summary summary = ReadSummary(report);
  const unsigned long long expected =
      static_cast<unsigned long long>(sensors) * options.rounds;
  std::printf("  bench: polling %.1f s, CPU %.2f s = %.1f %% of a core",
              summary.wall, summary.cpu, summary.share);
  if (summary.emulators > 0) {
    std::printf(
        " (emulated sensors %.2f s = %.1f %%, the bench itself %.1f %%)",
        summary.emulators, 100 * summary.emulators / summary.wall,
        100 * (summary.cpu - summary.emulators) / summary.wall);
  }
  std::printf(
      "\n  slipped rounds %llu, latest start %.1f ms after its time, readings "
      "%llu of %llu\n  whole process with start-up: %.1f s, CPU %.2f s, exit "
      "%d\n",
      summary.slipped, summary.latest_ms, summary.readings, expected, cost.wall,
      cost.cpu, cost.exit_code);
  if (!summary.found || cost.exit_code != 0) {
    std::printf("  the run failed; its report: %s\n", report.c_str());
    return std::nullopt;
  }
  if (summary.readings != expected) return std::nullopt;
  return summary;
}

bool Emulated(const Options& options) {
  std::printf(
      "%d in-process emulated sensors, a line each, %d rounds %g s "
      "apart\n",
      options.emulated, options.rounds, options.interval);
  Json::Value config;
  for (int i = 0; i < options.emulated; ++i) {
    config["devices"].append(Device(i + 1, "emulated", 1));
  }
  return Run(options, "emulated", config, options.emulated).has_value();
}

bool External(const Options& options) {
  const int per_line = options.external / options.lines;
  std::printf(
      "%d external sensors: %d sensor-sim processes on ptys, %d "
      "slaves each, %d rounds %g s apart\n",
      per_line * options.lines, options.lines, per_line, options.rounds,
      options.interval);
  Json::Value bus;
  for (int slave = 1; slave <= per_line; ++slave) {
    Json::Value sensor;
    sensor["slave"] = slave;
    sensor["version"] = 1;
    bus["sensors"].append(sensor);
  }
  const std::string bus_path = (options.scratch / "bus.json").string();
  WriteJson(bus_path, bus);
  std::vector<std::unique_ptr<Child>> sims;
  Json::Value config;
  for (int line = 0; line < options.lines; ++line) {
    sims.push_back(std::make_unique<Child>(
        std::vector<std::string>{options.sensor_sim, "--bus", bus_path}));
    const std::string pty = sims.back()->Line();
    if (pty.empty()) {
      std::printf("  sensor-sim printed no line\n");
      return false;
    }
    for (int slave = 1; slave <= per_line; ++slave) {
      config["devices"].append(Device(line * per_line + slave, pty, slave));
    }
  }
  const std::optional<Summary> summary =
      Run(options, "external", config,
          static_cast<size_t>(per_line) * options.lines);
  // Their whole lives, start-up and the bench's own start included: they
  // idle but for the answers.
  double sim_cpu = 0;
  for (auto& sim : sims) sim_cpu += sim->Interrupt().cpu;
  if (summary && summary->wall > 0) {
    std::printf(
        "  sensor-sim processes: CPU %.2f s = %.1f %% of a core; bench and "
        "sensors together %.2f s = %.1f %%\n",
        sim_cpu, 100 * sim_cpu / summary->wall, summary->cpu + sim_cpu,
        100 * (summary->cpu + sim_cpu) / summary->wall);
  } else {
    std::printf("  sensor-sim processes: CPU %.2f s together\n", sim_cpu);
  }
  return summary.has_value();
}

}  // namespace

// A failure ends the measurement with the exception's text and an abnormal
// exit, which is all a bench run needs.
// NOLINTNEXTLINE(bugprone-exception-escape)
int main(int argc, char** argv) {
  Options options;
  CLI::App app{"sensor-bench polling many sensors, and what it costs"};
  app.add_option("--emulated", options.emulated,
                 "in-process emulated sensors (0: no such run)")
      ->capture_default_str()
      ->check(CLI::Range(0, 100000));
  app.add_option("--external", options.external,
                 "sensors in sensor-sim processes (0: no such run)")
      ->capture_default_str()
      ->check(CLI::Range(0, 100000));
  app.add_option("--lines", options.lines, "sensor-sim processes")
      ->capture_default_str()
      ->check(CLI::Range(1, 1000));
  app.add_option("--rounds", options.rounds, "rounds per sensor")
      ->capture_default_str()
      ->check(CLI::Range(1, 100000));
  app.add_option("--interval", options.interval, "seconds between rounds")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 60.0));
  app.add_option("--sensor-sim", options.sensor_sim, "sensor-sim");
  app.add_option("--sensor-bench", options.sensor_bench, "sensor-bench");
  CLI11_PARSE(app, argc, argv);
  if (options.external > 0 && options.external / options.lines > 247) {
    std::cerr << "perf_scale: at most 247 slaves a line; add --lines\n";
    return 2;
  }
  options.scratch = std::filesystem::temp_directory_path() /
                    ("perf_scale." + std::to_string(::getpid()));
  std::filesystem::create_directories(options.scratch);
  bool ok = true;
  if (options.emulated > 0) ok = Emulated(options) && ok;
  if (options.external > 0) ok = External(options) && ok;
  if (ok) std::filesystem::remove_all(options.scratch);
  return ok ? 0 : 1;
}
