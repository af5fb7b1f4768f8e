// A bounded soak: a million rounds over a device of every reporting mode on
// every acquisition path. Each mode's devices take turns on a thread of their
// own, as on one of a host's serial loops. After a warm-up the heap in use
// must not grow: every round gives back what it takes. The heap is counted
// by the allocator before and after (heap_counter.h); the figures are the
// benchmark's counters, and a grown heap or a lost round is reported as an
// error.
//
// Options before Google Benchmark's own: --rounds=N (default a million) and
// --leak_bytes_per_round=N, which makes the host keep N freshly allocated
// bytes at every record it saves, a leak on purpose that the check must
// report (ctest "soak_reports_a_leak_of_four_bytes_per_round").
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "benchmarks/heap_counter.h"
#include "tests/hardening/round_scenarios.h"
#include "tests/support/scratch_site_folder.h"

namespace {

long rounds_total = 1'000'000;
constexpr long kWarmUpRounds = 25'000;
// Bounded one-off growth (a map node, a vector's capacity) stays well below
// this; a leak of a single byte per round would be forty times more.
constexpr long kHeapSlackBytes = 24L * 1024;

long leak_bytes_per_round = 0;

struct SoakDevice {
  std::unique_ptr<DeviceProbe> device;
  const scenarios::Path* path;
  long rounds = 0;
  // What the leaking host keeps; freed with the device, after the count.
  std::shared_ptr<std::vector<std::unique_ptr<char[]>>> leaked;
};

// The host keeps `bytes` of its own at every record the device saves.
void LeakAtEverySave(SoakDevice& soak, long bytes) {
  soak.leaked = std::make_shared<std::vector<std::unique_ptr<char[]>>>();
  soak.device->host().on_call =
      [bytes, kept = soak.leaked](const standin::HostCall& call) {
        if (call.name != "SaveDeviceHistory") return;
        kept->emplace_back(new char[static_cast<std::size_t>(bytes)]);
      };
}

// One serial loop per reporting mode, with a device on every path.
using SerialLoop = std::vector<SoakDevice>;

std::vector<SerialLoop> EveryModeOnEveryPath() {
  scratch::EnterSiteFolder();
  scenarios::WriteRuleFile();
  std::vector<SerialLoop> loops;
  for (const scenarios::Mode& mode : scenarios::Modes()) {
    SerialLoop& loop = loops.emplace_back();
    for (const scenarios::Path& path : scenarios::Paths()) {
      loop.push_back({scenarios::ConfiguredDevice(mode, path), &path, 0, {}});
      // Nobody reads the lines of a million rounds.
      loop.back().device->Quiet();
      // The log of every call would grow with every round; counts stay.
      loop.back().device->host().record_calls = false;
      if (leak_bytes_per_round > 0) {
        LeakAtEverySave(loop.back(), leak_bytes_per_round);
      }
    }
  }
  return loops;
}

// Runs `total` rounds, shared out over the loops, each loop on its thread
// taking its devices in turn.
void RunRounds(std::vector<SerialLoop>& loops, long total) {
  std::vector<std::thread> threads;
  threads.reserve(loops.size());
  const long per_loop = total / static_cast<long>(loops.size());
  for (SerialLoop& loop : loops) {
    threads.emplace_back([&loop, per_loop] {
      for (long done = 0; done < per_loop;) {
        for (SoakDevice& soak : loop) {
          soak.path->round(*soak.device);
          ++soak.rounds;
          if (++done == per_loop) break;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

long LostRounds(const std::vector<SerialLoop>& loops) {
  long lost = 0;
  for (const SerialLoop& loop : loops) {
    for (const SoakDevice& soak : loop) {
      const auto& counts = soak.device->host().call_counts;
      for (const char* name : {"SendSP", "SaveDeviceHistory"}) {
        const auto found = counts.find(name);
        const long made = found == counts.end() ? 0 : found->second;
        lost += soak.rounds > made ? soak.rounds - made : made - soak.rounds;
      }
    }
  }
  return lost;
}

void BM_SoakMillionRounds(benchmark::State& state) {
  for (auto _ : state) {
    heap_counter::Heap before;
    heap_counter::Heap after;
    long lost = 0;
    {
      std::vector<SerialLoop> loops = EveryModeOnEveryPath();
      RunRounds(loops, kWarmUpRounds);
      before = heap_counter::InUse();
      RunRounds(loops, rounds_total - kWarmUpRounds);
      after = heap_counter::InUse();
      lost = LostRounds(loops);
    }
    state.counters["rounds"] = static_cast<double>(rounds_total);
    state.counters["rounds_per_s"] = benchmark::Counter(
        static_cast<double>(rounds_total), benchmark::Counter::kIsRate);
    state.counters["heap_before_B"] = static_cast<double>(before.live_bytes);
    state.counters["heap_after_B"] = static_cast<double>(after.live_bytes);
    state.counters["heap_growth_B"] =
        static_cast<double>(after.live_bytes - before.live_bytes);
    if (heap_counter::kHasCStatistics) {
      state.counters["malloc_growth_B"] =
          static_cast<double>(after.c_heap - before.c_heap);
    }
    std::string grown;
    if (after.live_bytes - before.live_bytes > kHeapSlackBytes) {
      grown = "heap grew by " +
              std::to_string(after.live_bytes - before.live_bytes) +
              " bytes after warm-up (" + heap_counter::kCountedBy + ")";
    } else if (after.c_heap - before.c_heap > kHeapSlackBytes) {
      grown = "heap grew by " + std::to_string(after.c_heap - before.c_heap) +
              " bytes after warm-up (malloc statistics)";
    }
    if (!grown.empty()) state.SkipWithError(grown.c_str());
    if (lost != 0) {
      state.SkipWithError(("rounds without a published or saved record: " +
                           std::to_string(lost))
                              .c_str());
    }
  }
}

BENCHMARK(BM_SoakMillionRounds)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// Takes this program's own options out of argv.
bool ReadOptions(int& argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    long* target = nullptr;
    const char* value = nullptr;
    for (const auto& [name, option] :
         {std::pair<const char*, long*>{"--rounds=", &rounds_total},
          std::pair<const char*, long*>{"--leak_bytes_per_round=",
                                        &leak_bytes_per_round}}) {
      if (std::strncmp(arg, name, std::strlen(name)) == 0) {
        target = option;
        value = arg + std::strlen(name);
      }
    }
    if (target == nullptr) {
      argv[kept++] = argv[i];
      continue;
    }
    char* end = nullptr;
    *target = std::strtol(value, &end, 10);
    if (end == value || *end != '\0' || *target < 0) {
      std::fprintf(stderr, "bad value in %s\n", arg);
      return false;
    }
  }
  argc = kept;
  if (rounds_total <= kWarmUpRounds) {
    std::fprintf(stderr, "--rounds must be more than the %ld warm-up rounds\n",
                 kWarmUpRounds);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!ReadOptions(argc, argv)) return 2;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
