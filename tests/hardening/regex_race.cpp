// Text lines matched on two threads at once, for ThreadSanitizer. With
// "separate-lines" each thread matches a line of its own, as devices on two
// serial loops do: Boost.Regex hands its scratch blocks from one thread's
// match to the next through the cache in the compiled library, which the
// sanitizer must not report (tests/hardening/tsan.supp). With "shared-line"
// one thread rewrites the line that the other is matching, a race in our
// own code that the sanitizer must report, suppressions and all.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <boost/regex.hpp>

namespace {

constexpr int kMatches = 2000;
constexpr int kTurns = 50;

// The text-line sensor's temperature field.
const boost::regex& TemperaturePattern() {
  static const boost::regex pattern(R"(Te:(.)(\d+\.\d+)C)");
  return pattern;
}

int MatchRepeatedly(const std::string& line, int matches = kMatches) {
  int found = 0;
  for (int i = 0; i < matches; ++i) {
    boost::smatch match;
    found += boost::regex_search(line, match, TemperaturePattern()) ? 1 : 0;
  }
  return found;
}

// Long enough to live on the heap, past the string's inline buffer.
std::string Line() { return "Te:+23.5C Hu:45.2% padding past the buffer\r\n"; }

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 2 ? argv[1] : "";
  TemperaturePattern();
  int found = 0;
  if (mode == "separate-lines") {
    // The two threads take turns, so that each match takes the block that
    // the other thread's match has just given back to the cache. The turn
    // is passed with relaxed stores, which order nothing for the sanitizer.
    std::atomic<int> turn{0};
    int found_by[2] = {0, 0};
    const auto take_turns = [&](int me) {
      const std::string line = Line();
      for (int i = 0; i < kTurns; ++i) {
        while (turn.load(std::memory_order_relaxed) != me) {
          std::this_thread::yield();
        }
        found_by[me] += MatchRepeatedly(line, 1);
        turn.store(1 - me, std::memory_order_relaxed);
      }
    };
    std::thread other(take_turns, 1);
    take_turns(0);
    other.join();
    found = found_by[0] + found_by[1];
    std::printf("matched %d of %d\n", found, 2 * kTurns);
    return found == 2 * kTurns ? 0 : 1;
  }
  if (mode == "shared-line") {
    std::string line = Line();
    // Relaxed counters order nothing for the sanitizer: they only make the
    // matching start after the first rewrite, so that the sanitizer meets
    // the race at the matcher's read and shows the matcher's stack, and keep
    // the matching going until the writer has rewritten the line meanwhile,
    // however the threads are scheduled on a busy machine.
    std::atomic<long> rewrites{0};
    std::atomic<bool> matched{false};
    std::thread writer([&] {
      for (int i = 0; !matched.load(std::memory_order_relaxed); ++i) {
        line[5] = static_cast<char>('0' + i % 10);  // a new reading's digit
        rewrites.fetch_add(1, std::memory_order_relaxed);
      }
    });
    while (rewrites.load(std::memory_order_relaxed) == 0) {
      std::this_thread::yield();
    }
    const long before = rewrites.load(std::memory_order_relaxed);
    int matches = 0;
    do {
      found += MatchRepeatedly(line, 1);
      ++matches;
    } while (matches < kMatches ||
             rewrites.load(std::memory_order_relaxed) - before < kMatches);
    matched.store(true, std::memory_order_relaxed);
    writer.join();
    std::printf("matched %d of %d while the line was rewritten\n", found,
                matches);
    return 0;
  }
  std::fprintf(stderr, "usage: %s separate-lines|shared-line\n", argv[0]);
  return 2;
}
