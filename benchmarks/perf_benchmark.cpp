// The cost of the plug-in per case (benchmarks/perf_cases.h): CPU time and
// heap allocations per completed round for every acquisition path and
// reporting mode, as a host meets them (lines to standard output, a reading
// that changes every round, one device or 10,000 in turn) and at the floor
// (one warm quiet device, the same answer) under the null host and under the
// recording stand-in;
// InitSetting per mode, device creation, value queries; the growth with rule
// rows and threshold entries; one round whose lines go to standard output
// (sent to /dev/null); and the heap each device holds after creation,
// InitSetting and its first rounds.
//
//   perf_benchmark [--markdown=FILE] [--counts=counts-ARCH.tsv ...]
//                  [Google Benchmark flags]
//
// `make perf` writes the JSON of Google Benchmark and, with --markdown, the
// tables of docs/performance.md, to build/bench/; --counts adds a column of
// instructions per run from the count check's results (`make perf-count`).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "benchmarks/heap_counter.h"
#include "benchmarks/perf_cases.h"
#include "tests/support/scratch_site_folder.h"

namespace {

const std::vector<int> kRuleRows = {1, 10, 100, 1000};
const std::vector<int> kThresholdEntries = {1, 10, 100};

// Fresh devices made per batch of runs that each need one.
constexpr long kFreshBatch = 16;

// The devices of the `many/` cases: a controller's worth, more than its
// caches hold.
constexpr int kManyDevices = 10000;

void SetCounters(benchmark::State& state, const heap_counter::Heap& taken,
                 long runs) {
  if (runs <= 0 || !heap_counter::kCountsAllocations) return;
  const double n = static_cast<double>(runs);
  state.counters["allocs"] = static_cast<double>(taken.allocations) / n;
  state.counters["alloc_B"] = static_cast<double>(taken.allocated_bytes) / n;
}

void Add(heap_counter::Heap& sum, const heap_counter::Heap& before,
         const heap_counter::Heap& after) {
  sum.allocations += after.allocations - before.allocations;
  sum.allocated_bytes += after.allocated_bytes - before.allocated_bytes;
}

// The workload of the case being measured, kept from one call of its
// benchmark to the next (Google Benchmark calls it several times while it
// finds the number of runs, and once per repetition), so that a case of many
// devices sets them up once; the next case's first call ends it.
class KeptWorkload {
 public:
  perf::Workload& For(const perf::Case& c) {
    if (owner_ != &c) {
      End();
      workload_ = c.make();
      owner_ = &c;
    }
    return *workload_;
  }
  void End() {
    workload_.reset();
    owner_ = nullptr;
  }

 private:
  const perf::Case* owner_ = nullptr;
  std::unique_ptr<perf::Workload> workload_;
};

// Runs a case: its workload is made once; rounds and queries repeat on it,
// creation and InitSetting take devices made, with the timer paused, in
// batches. Standard output goes to /dev/null during every call (where the
// workload of a case that writes there may end, in the next case's first
// call), and only then, so that the reports reach it.
void RunCase(benchmark::State& state, const perf::Case* c, KeptWorkload* kept) {
  const perf::StandardOutputToNull to_null;
  perf::Workload* const workload = &kept->For(*c);
  heap_counter::Heap taken;
  long runs = 0;
  if (c->fresh_each_run) {
    while (state.KeepRunningBatch(kFreshBatch)) {
      state.PauseTiming();
      workload->Prepare(kFreshBatch);
      state.ResumeTiming();
      const heap_counter::Heap before = heap_counter::InUse();
      for (long i = 0; i < kFreshBatch; ++i) workload->Run();
      Add(taken, before, heap_counter::InUse());
      runs += kFreshBatch;
    }
  } else {
    const heap_counter::Heap before = heap_counter::InUse();
    for (auto _ : state) workload->Run();
    Add(taken, before, heap_counter::InUse());
    runs = static_cast<long>(state.iterations());
  }
  SetCounters(state, taken, runs);
  const std::string problem = workload->Check();
  if (!problem.empty()) state.SkipWithError(problem.c_str());
}

// A device of the host alone: the framework's base classes, for the share
// of a device's heap that is the host's own.
class HostOnlyDevice final : public SPModbus {
 public:
  int process_payload(tab_type, unsigned int) override { return 0; }
  bool LoadFromCache(const unsigned char*, int) override { return false; }
  void RoundDone() override {}
};

long long LiveBytes() { return heap_counter::InUse().live_bytes; }

// The heap a device holds, stage by stage, in bytes requested through
// operator new.
void HeapPerDevice(benchmark::State& state, int b_mode,
                   const perf::PathCase* path) {
  // A first device of the same kind makes what the process makes once (the
  // libraries' static tables and caches), which no device holds.
  {
    auto first =
        perf::ConfiguredDevice({.b_mode = b_mode, .version = path->version});
    for (int i = 0; i < 3; ++i) path->round(*first);
  }
  for (auto _ : state) {
    const long long start = LiveBytes();
    auto host_only = std::make_unique<HostOnlyDevice>();
    host_only->Init({}, perf::kDataId, Json::Value());
    const long long host_device = LiveBytes() - start;
    host_only.reset();

    const long long begin = LiveBytes();
    auto device = std::make_unique<DeviceProbe>();
    device->Quiet();
    device->SetClock(perf::StillClock());
    device->Init({}, perf::kDataId, Json::Value());
    const long long created = LiveBytes() - begin;
    perf::PrepareHost(*device, perf::HostKind::kNull, perf::kDataId);
    const long long host_tables = LiveBytes() - begin - created;
    device->InitSetting(perf::Settings(b_mode, path->version));
    const long long after_init = LiveBytes() - begin;
    for (int i = 0; i < 3; ++i) path->round(*device);
    const long long after_rounds = LiveBytes() - begin;
    for (int i = 0; i < 100; ++i) path->round(*device);
    const long long growth = LiveBytes() - begin - after_rounds;

    // What the plug-in holds of its own: beyond the host's base classes,
    // the host's tables and this probe's extra members.
    const long long probe_extra =
        static_cast<long long>(sizeof(DeviceProbe) - sizeof(GeneralTempHumid));
    const long long own = after_init - host_device - host_tables - probe_extra;
    state.counters["object_B"] = static_cast<double>(sizeof(GeneralTempHumid));
    state.counters["host_object_B"] =
        static_cast<double>(sizeof(HostOnlyDevice));
    state.counters["host_base_B"] = static_cast<double>(host_device);
    state.counters["host_tables_B"] = static_cast<double>(host_tables);
    state.counters["created_B"] = static_cast<double>(created - probe_extra);
    state.counters["init_B"] = static_cast<double>(after_init - probe_extra);
    state.counters["plugin_own_B"] = static_cast<double>(own);
    state.counters["rounds_B"] =
        static_cast<double>(after_rounds - probe_extra);
    state.counters["growth_100_rounds_B"] = static_cast<double>(growth);
  }
}

// ---------------------------------------------------------------------------
// Tables: the console output as usual, and the markdown of every run.

struct Row {
  std::string name;
  double ns = 0;
  std::map<std::string, double> counters;
  std::string error;
};

class TableReporter final : public benchmark::ConsoleReporter {
 public:
  // With repetitions, the median stands for the case.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    std::fflush(stdout);
    for (const Run& run : runs) {
      const bool median =
          run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      Row row;
      row.name = run.run_name.str();
      row.ns = run.GetAdjustedCPUTime();
      for (const auto& [key, counter] : run.counters) {
        row.counters[key] = counter.value;
      }
      if (run.error_occurred) row.error = run.error_message;
      const auto [at, fresh] = index_.try_emplace(row.name, rows_.size());
      if (fresh) {
        rows_.push_back(row);
      } else if (median) {
        rows_[at->second] = row;
      }
    }
  }

  const std::vector<Row>& rows() const { return rows_; }

 private:
  std::vector<Row> rows_;
  std::map<std::string, std::size_t> index_;
};

std::string Number(double value, int decimals = 0) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  // Thousands separated by commas, before the decimal point.
  const std::string digits = text;
  const std::size_t first = digits[0] == '-' ? 1 : 0;
  std::size_t end = digits.find('.');
  if (end == std::string::npos) end = digits.size();
  std::string out = digits.substr(0, first);
  for (std::size_t i = first; i < digits.size(); ++i) {
    if (i > first && i < end && (end - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string StartsWith(const std::string& name, const std::string& prefix) {
  return name.compare(0, prefix.size(), prefix) == 0
             ? name.substr(prefix.size())
             : std::string();
}

double CounterOf(const Row& row, const char* key) {
  const auto found = row.counters.find(key);
  return found == row.counters.end() ? 0.0 : found->second;
}

// Instructions per run of the count driver's cases on one architecture, as
// check_counts.sh writes them (build/bench/counts-ARCH.tsv).
struct Counts {
  std::string arch;
  std::map<std::string, double> per_run;
};

Counts ReadCounts(const std::string& path) {
  Counts counts;
  const std::string file = std::filesystem::path(path).stem().string();
  counts.arch = file.compare(0, 7, "counts-") == 0 ? file.substr(7) : file;
  std::ifstream in(path);
  std::string name;
  double value = 0;
  while (in >> name >> value) counts.per_run[name] = value;
  return counts;
}

// The count columns' header and cells.
std::string CountHeads(const std::vector<Counts>& counts) {
  std::string heads;
  for (const Counts& c : counts) heads += " " + c.arch + " instructions |";
  return heads;
}
std::string CountRule(const std::vector<Counts>& counts) {
  std::string rule;
  for (std::size_t i = 0; i < counts.size(); ++i) rule += "---:|";
  return rule;
}
std::string CountCells(const std::vector<Counts>& counts,
                       const std::string& name) {
  std::string cells;
  for (const Counts& c : counts) {
    const auto found = c.per_run.find(name);
    cells +=
        " " + (found == c.per_run.end() ? "-" : Number(found->second)) + " |";
  }
  return cells;
}

void WriteMarkdown(const std::string& file, const std::vector<Row>& rows,
                   const std::vector<Counts>& counts) {
  std::ofstream out(file);
  std::map<std::string, const Row*> by_name;
  for (const Row& row : rows) by_name[row.name] = &row;

  out << "### Completed rounds as a host meets them (per round)\n\n"
      << "Lines to standard output (/dev/null), a reading that changes every "
         "round; one device (`host/`) and "
      << Number(kManyDevices) << " in turn (`many/`).\n\n"
      << "| path | mode | one device ns | " << Number(kManyDevices)
      << " devices ns | allocations | bytes allocated |" << CountHeads(counts)
      << "\n"
      << "|---|---|---:|---:|---:|---:|" << CountRule(counts) << "\n";
  for (const perf::PathCase& path : perf::Paths()) {
    for (const perf::ModeCase& mode : perf::Modes()) {
      const std::string rest = std::string(path.name) + "/" + mode.name;
      const auto host = by_name.find("host/" + rest);
      const auto many = by_name.find("many/" + rest);
      if (host == by_name.end()) continue;
      out << "| " << path.name << " | " << mode.name << " | "
          << Number(host->second->ns) << " | "
          << (many == by_name.end() ? "-" : Number(many->second->ns)) << " | "
          << Number(CounterOf(*host->second, "allocs"), 1) << " | "
          << Number(CounterOf(*host->second, "alloc_B")) << " |"
          << CountCells(counts, "host/" + rest) << "\n";
    }
  }

  out << "\n### The floor: one warm quiet device, the same answer (per "
         "round)\n\n"
      << "| path | mode | null host ns | allocations | bytes allocated "
         "| recording stand-in ns |"
      << CountHeads(counts) << "\n"
      << "|---|---|---:|---:|---:|---:|" << CountRule(counts) << "\n";
  for (const perf::PathCase& path : perf::Paths()) {
    for (const perf::ModeCase& mode : perf::Modes()) {
      const std::string name =
          std::string("round/") + path.name + "/" + mode.name;
      const auto null = by_name.find(name);
      const auto recording = by_name.find(name + "/recording");
      if (null == by_name.end()) continue;
      out << "| " << path.name << " | " << mode.name << " | "
          << Number(null->second->ns) << " | "
          << Number(CounterOf(*null->second, "allocs"), 1) << " | "
          << Number(CounterOf(*null->second, "alloc_B")) << " | "
          << (recording == by_name.end() ? "-" : Number(recording->second->ns))
          << " |" << CountCells(counts, name) << "\n";
    }
  }

  out << "\n### Other operations, growth, standard output (per run, null "
         "host)\n\n"
      << "| case | ns | allocations | bytes allocated |" << CountHeads(counts)
      << "\n"
      << "|---|---:|---:|---:|" << CountRule(counts) << "\n";
  for (const Row& row : rows) {
    if (!StartsWith(row.name, "round/").empty() &&
        row.name.find("/stdout") == std::string::npos) {
      continue;
    }
    bool tabled = false;
    for (const char* prefix : {"heap/", "host/", "many/"}) {
      tabled = tabled || !StartsWith(row.name, prefix).empty();
    }
    if (tabled) continue;
    out << "| " << row.name << " | " << Number(row.ns) << " | "
        << Number(CounterOf(row, "allocs"), 1) << " | "
        << Number(CounterOf(row, "alloc_B")) << " |"
        << CountCells(counts, row.name)
        << (row.error.empty() ? "" : " " + row.error) << "\n";
  }

  out << "\n### Heap per device (bytes through operator new)\n\n"
      << "| path | mode | created | after InitSetting | after 3 rounds "
         "| plug-in's own after InitSetting | growth over 100 rounds |\n"
      << "|---|---|---:|---:|---:|---:|---:|\n";
  double object = 0, host_object = 0, host_base = 0, host_tables = 0;
  for (const Row& row : rows) {
    const std::string rest = StartsWith(row.name, "heap/");
    if (rest.empty()) continue;
    const std::size_t slash = rest.find('/');
    object = CounterOf(row, "object_B");
    host_object = CounterOf(row, "host_object_B");
    host_base = CounterOf(row, "host_base_B");
    host_tables = CounterOf(row, "host_tables_B");
    out << "| " << rest.substr(0, slash) << " | "
        << rest.substr(slash + 1, rest.find('/', slash + 1) - slash - 1)
        << " | " << Number(CounterOf(row, "created_B")) << " | "
        << Number(CounterOf(row, "init_B")) << " | "
        << Number(CounterOf(row, "rounds_B")) << " | "
        << Number(CounterOf(row, "plugin_own_B")) << " | "
        << Number(CounterOf(row, "growth_100_rounds_B")) << " |\n";
  }
  out << "\nThe device object is " << Number(object) << " bytes, of which "
      << Number(host_object)
      << " are the host's base classes (their receive buffer and register "
         "array). A device of the host's base classes alone, object and "
         "stand-in state, holds "
      << Number(host_base) << " bytes; the host's alarm and change-report "
      << "tables set up for these devices hold " << Number(host_tables)
      << " bytes. The plug-in's own heap is what remains of a device after "
         "InitSetting without those two.\n";
}

std::vector<perf::Case>& Cases() {
  static std::vector<perf::Case> cases;
  return cases;
}

}  // namespace

int main(int argc, char** argv) {
  // As a host whose standard output is a log file: fully buffered. The
  // console table is flushed after every benchmark.
  std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);

  // The cases run in a scratch site folder: output files are named
  // absolutely before it is entered.
  const auto absolute = [](const char* path) {
    return std::filesystem::absolute(path).string();
  };
  const std::string kMarkdown = "--markdown=";
  const std::string kCounts = "--counts=";
  const std::string kOut = "--benchmark_out=";
  std::string markdown;
  std::vector<Counts> counts;
  std::vector<std::string> kept;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.compare(0, kMarkdown.size(), kMarkdown) == 0) {
      markdown = absolute(argv[i] + kMarkdown.size());
    } else if (arg.compare(0, kCounts.size(), kCounts) == 0) {
      counts.push_back(ReadCounts(arg.substr(kCounts.size())));
    } else if (arg.compare(0, kOut.size(), kOut) == 0) {
      kept.push_back(kOut + absolute(argv[i] + kOut.size()));
    } else {
      kept.push_back(arg);
    }
  }
  std::vector<char*> args;
  args.reserve(kept.size());
  for (std::string& arg : kept) args.push_back(arg.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

  scratch::EnterSiteFolder();
  perf::WriteRuleFiles(kRuleRows);

  std::vector<perf::Case>& cases = Cases();
  for (perf::Case& c : perf::HostRoundCases(kManyDevices)) {
    cases.push_back(std::move(c));
  }
  for (perf::HostKind host :
       {perf::HostKind::kNull, perf::HostKind::kRecording}) {
    for (perf::Case& c : perf::RoundCases(host)) cases.push_back(std::move(c));
  }
  cases.push_back(perf::StandardOutputRoundCase());
  for (perf::Case& c : perf::OperationCases()) cases.push_back(std::move(c));
  for (perf::Case& c : perf::GrowthCases(kRuleRows, kThresholdEntries)) {
    cases.push_back(std::move(c));
  }
  KeptWorkload kept_workload;
  for (const perf::Case& c : cases) {
    benchmark::RegisterBenchmark(c.name.c_str(), RunCase, &c, &kept_workload)
        ->Unit(benchmark::kNanosecond);
  }
  for (const char* path : {"v1", "v8_line"}) {
    for (const perf::ModeCase& mode : perf::Modes()) {
      const std::string name = std::string("heap/") + path + "/" + mode.name;
      benchmark::RegisterBenchmark(name.c_str(), HeapPerDevice, mode.b_mode,
                                   &perf::PathNamed(path))
          ->Iterations(1);
    }
  }

  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  {
    const perf::StandardOutputToNull to_null;
    kept_workload.End();
  }
  benchmark::Shutdown();
  if (!markdown.empty()) {
    WriteMarkdown(markdown, reporter.rows(), counts);
    std::printf("tables: %s\n", markdown.c_str());
  }
  return 0;
}
