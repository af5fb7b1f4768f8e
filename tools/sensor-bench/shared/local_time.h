// The bench machine's local time as the bench's lines and files show it.
#pragma once

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

namespace bench {

// Now as "YYYY-MM-DD hh:mm:ss", with `decimals` digits of the second
// after a point when `decimals` is 3 (milliseconds) or 6 (microseconds).
inline std::string LocalTimeNow(int decimals = 0) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const long long micros =
      std::chrono::duration_cast<std::chrono::microseconds>(
          now.time_since_epoch())
          .count() %
      1000000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[48];
  const size_t n =
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  if (decimals == 3) {
    std::snprintf(text + n, sizeof text - n, ".%03lld", micros / 1000);
  } else if (decimals == 6) {
    std::snprintf(text + n, sizeof text - n, ".%06lld", micros);
  }
  return text;
}

// Now to the second, formatted once a second per thread: a run of thousands
// of devices stamps every report line, and the text changes once a second.
inline const std::string& LocalSecondNow() {
  thread_local std::time_t shown = -1;
  thread_local std::string text;
  const std::time_t now = std::time(nullptr);
  if (now != shown) {
    text = LocalTimeNow();
    shown = now;
  }
  return text;
}

}  // namespace bench
