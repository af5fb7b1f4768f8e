#include "tests/support/fixed_system_time.h"

#include <time.h>

#include <atomic>
#include <ctime>

namespace {

static_assert(sizeof(time_t) == 8,
              "every program of this build reads the clock in 64 bits");

// Seconds since the epoch that `time` answers; below zero it answers the
// real clock.
std::atomic<std::int64_t> fixed_now{-1};

}  // namespace

extern "C" time_t time(time_t* out) noexcept {
  std::int64_t now = fixed_now.load();
  if (now < 0) {
    timespec real{};
    clock_gettime(CLOCK_REALTIME, &real);
    now = real.tv_sec;
  }
  const auto answer = static_cast<time_t>(now);
  if (out != nullptr) *out = answer;
  return answer;
}

namespace fixed_system_time {

void Set(std::int64_t epoch_seconds) { fixed_now.store(epoch_seconds); }

void Release() { fixed_now.store(-1); }

}  // namespace fixed_system_time
