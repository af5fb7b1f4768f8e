// A bounded soak: a million rounds over a device of every reporting mode on
// every acquisition path. Each mode's devices take turns on a thread of their
// own, as on one of a host's serial loops. After
// a warm-up the heap in use must not grow: every round gives back what it
// takes. The heap is measured with mallinfo2 before and after; the figures
// are the benchmark's counters, and a grown heap or a lost round is reported
// as an error.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/hardening/round_scenarios.h"
#include "tests/support/scratch_site_folder.h"

namespace {

constexpr long kRounds = 1'000'000;
constexpr long kWarmUpRounds = 25'000;
// Bounded one-off growth (a map node, a vector's capacity) stays well below
// this; a leak of a single byte per round would be forty times more.
constexpr long kHeapSlackBytes = 24 * 1024;

long HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<long>(info.uordblks + info.hblkhd);
}

struct SoakDevice {
  std::unique_ptr<DeviceProbe> device;
  const scenarios::Path* path;
  long rounds = 0;
};

// One serial loop per reporting mode, with a device on every path.
using SerialLoop = std::vector<SoakDevice>;

std::vector<SerialLoop> EveryModeOnEveryPath() {
  scratch::EnterSiteFolder();
  scenarios::WriteRuleFile();
  std::vector<SerialLoop> loops;
  for (const scenarios::Mode& mode : scenarios::Modes()) {
    SerialLoop& loop = loops.emplace_back();
    for (const scenarios::Path& path : scenarios::Paths()) {
      loop.push_back({scenarios::ConfiguredDevice(mode, path), &path});
      // Nobody reads the lines of a million rounds.
      loop.back().device->Quiet();
      // The log of every call would grow with every round; counts stay.
      loop.back().device->host().record_calls = false;
    }
  }
  return loops;
}

// Runs `total` rounds, shared out over the loops, each loop on its thread
// taking its devices in turn.
void RunRounds(std::vector<SerialLoop>& loops, long total) {
  std::vector<std::thread> threads;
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
    long before = 0;
    long after = 0;
    long lost = 0;
    {
      std::vector<SerialLoop> loops = EveryModeOnEveryPath();
      RunRounds(loops, kWarmUpRounds);
      before = HeapInUse();
      RunRounds(loops, kRounds - kWarmUpRounds);
      after = HeapInUse();
      lost = LostRounds(loops);
    }
    state.counters["rounds"] = static_cast<double>(kRounds);
    state.counters["rounds_per_s"] = benchmark::Counter(
        static_cast<double>(kRounds), benchmark::Counter::kIsRate);
    state.counters["heap_before_B"] = static_cast<double>(before);
    state.counters["heap_after_B"] = static_cast<double>(after);
    state.counters["heap_growth_B"] = static_cast<double>(after - before);
    if (after - before > kHeapSlackBytes) {
      state.SkipWithError(("heap grew by " + std::to_string(after - before) +
                           " bytes after warm-up")
                              .c_str());
    }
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

}  // namespace

BENCHMARK_MAIN();
