// The bench's full stack against a bare libmodbus master, side by side on
// one sensor-sim pseudo-terminal: N reads of a version-1 sensor by
// modbus_read_registers in a loop, then the same N rounds through
// sensor-bench run (one device, --interval 0: the plug-in, the stand-in
// host's master, the run loop, the report). Each side runs in a process of
// its own, so its wall and CPU time (wait4) are its alone; the cost of a
// transaction is the difference between a run of N and a run of --base
// transactions, so that starting a program (loading the plug-in, opening
// the line) is not counted as polling. The median of --repeats runs.
//
//   perf_vs_libmodbus [--transactions N] [--base N] [--repeats N]
#include <modbus/modbus.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "benchmarks/child_process.h"

namespace {

using child_process::Child;
using child_process::Cost;

// What sensor-sim serves by default: version 1, slave 1, holding 1..2.
constexpr int kSlave = 1;
constexpr int kFirstRegister = 1;
constexpr int kRegisters = 2;

// The defaults are the runs of docs/performance.md: the ratio of two
// processes' times moves by ±15 % from run to run on a shared machine, so the
// median of nine.
struct Options {
  int transactions = 10000;
  int base = 200;
  int repeats = 9;
  std::string sensor_sim = SENSOR_SIM_PATH;
  std::string sensor_bench = SENSOR_BENCH_PATH;
};

// Reads the sensor `n` times as any libmodbus master would; the exit code
// is 1 when a read failed.
int LibmodbusLoop(const std::string& pty, int n) {
  modbus_t* ctx = modbus_new_rtu(pty.c_str(), 9600, 'N', 8, 1);
  if (ctx == nullptr || modbus_connect(ctx) != 0) return 1;
  modbus_set_slave(ctx, kSlave);
  uint16_t registers[kRegisters];
  int failed = 0;
  for (int i = 0; i < n; ++i) {
    if (modbus_read_registers(ctx, kFirstRegister, kRegisters, registers) !=
        kRegisters) {
      ++failed;
    }
  }
  modbus_close(ctx);
  modbus_free(ctx);
  return failed > 0 ? 1 : 0;
}

Cost Libmodbus(const std::string& pty, int n) {
  Child child([&] { return LibmodbusLoop(pty, n); });
  return child.Wait();
}

Cost Bench(const Options& options, const std::string& config,
           const std::string& report, int n) {
  Child child({options.sensor_bench, "run", config, "--rounds",
               std::to_string(n), "--interval", "0"},
              report);
  Cost cost = child.Wait();
  // Every round must have published, or the figures mean nothing.
  std::ifstream in(report);
  const std::string text((std::istreambuf_iterator<char>(in)),
                         std::istreambuf_iterator<char>());
  const std::string all =
      "rounds " + std::to_string(n) + ", readings " + std::to_string(n) + ",";
  if (text.find(all) == std::string::npos) cost.exit_code = 1;
  return cost;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct PerTransaction {
  std::vector<double> wall;
  std::vector<double> cpu;
  void Add(const Cost& full, const Cost& base, int n) {
    wall.push_back((full.wall - base.wall) / n * 1e6);
    cpu.push_back((full.cpu - base.cpu) / n * 1e6);
  }
};

}  // namespace

// A failure ends the measurement with the exception's text and an abnormal
// exit, which is all a bench run needs.
// NOLINTNEXTLINE(bugprone-exception-escape)
int main(int argc, char** argv) {
  Options options;
  CLI::App app{"sensor-bench against a bare libmodbus master on one pty"};
  app.add_option("--transactions", options.transactions,
                 "transactions per measured run")
      ->capture_default_str()
      ->check(CLI::Range(1000, 1000000));
  app.add_option("--base", options.base,
                 "transactions of the run whose cost is subtracted")
      ->capture_default_str()
      ->check(CLI::Range(1, 1000));
  app.add_option("--repeats", options.repeats, "runs of each side")
      ->capture_default_str()
      ->check(CLI::Range(1, 99));
  app.add_option("--sensor-sim", options.sensor_sim, "sensor-sim to serve");
  app.add_option("--sensor-bench", options.sensor_bench, "sensor-bench");
  CLI11_PARSE(app, argc, argv);

  Child sim({options.sensor_sim});
  const std::string pty = sim.Line();
  if (pty.empty()) {
    std::cerr << "perf_vs_libmodbus: sensor-sim printed no line\n";
    return 1;
  }
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() /
      ("perf_vs_libmodbus." + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch);
  const std::string config = (scratch / "one_sensor.json").string();
  const std::string report = (scratch / "report.txt").string();
  std::ofstream(config) << R"({"devices": [{"data_id": 1, "port": ")" << pty
                        << R"(", "settings": {"appSetting": {"version": 1, )"
                        << R"("b_mode": 4}, "link": {"slave": 1}}}]})";

  const int n = options.transactions - options.base;
  PerTransaction bare;
  PerTransaction bench;
  bool ok = true;
  for (int r = 0; r < options.repeats; ++r) {
    const Cost bare_base = Libmodbus(pty, options.base);
    const Cost bare_full = Libmodbus(pty, options.transactions);
    const Cost bench_base = Bench(options, config, report, options.base);
    const Cost bench_full =
        Bench(options, config, report, options.transactions);
    for (const Cost& cost : {bare_base, bare_full, bench_base, bench_full}) {
      ok = ok && cost.exit_code == 0;
    }
    bare.Add(bare_full, bare_base, n);
    bench.Add(bench_full, bench_base, n);
  }
  sim.Interrupt();
  std::filesystem::remove_all(scratch);
  if (!ok) {
    std::cerr << "perf_vs_libmodbus: a run failed or missed a reading\n";
    return 1;
  }

  const double bare_wall = Median(bare.wall);
  const double bare_cpu = Median(bare.cpu);
  const double bench_wall = Median(bench.wall);
  const double bench_cpu = Median(bench.cpu);
  std::printf(
      "%d transactions over %s (less a run of %d), median of %d runs\n"
      "                          wall us/transaction   CPU us/transaction\n"
      "  libmodbus read loop     %19.1f   %18.1f\n"
      "  sensor-bench run        %19.1f   %18.1f\n"
      "  ratio                   %19.2f   %18.2f\n",
      options.transactions, pty.c_str(), options.base, options.repeats,
      bare_wall, bare_cpu, bench_wall, bench_cpu, bench_wall / bare_wall,
      bench_cpu / bare_cpu);
  return 0;
}
