// The bench machine's local time as the bench's lines and files show it.
#pragma once

#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

namespace bench {

using WallClock = std::chrono::system_clock;

// `at` as "YYYY-MM-DD hh:mm:ss", with `decimals` digits of the second after
// a point when `decimals` is 3 (milliseconds) or 6 (microseconds).
inline std::string LocalTimeText(WallClock::time_point at, int decimals = 0) {
  const auto micros_total =
      std::chrono::duration_cast<std::chrono::microseconds>(
          at.time_since_epoch())
          .count();
  long long micros = micros_total % 1000000;
  std::time_t seconds = static_cast<std::time_t>(micros_total / 1000000);
  if (micros < 0) {  // before 1970: the second below, and its fraction
    micros += 1000000;
    --seconds;
  }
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

inline std::string LocalTimeNow(int decimals = 0) {
  return LocalTimeText(WallClock::now(), decimals);
}

// `at` to the second, formatted once a second per thread: a run of
// thousands of devices stamps every report line, and the text changes once
// a second.
inline const std::string& LocalSecond(WallClock::time_point at) {
  thread_local std::time_t shown = -1;
  thread_local std::string text;
  const std::time_t second =
      WallClock::to_time_t(std::chrono::floor<std::chrono::seconds>(at));
  if (second != shown) {
    text = LocalTimeText(at);
    shown = second;
  }
  return text;
}

// The years a time read from a file may have: the wall clock counts
// nanoseconds, which reach from 1677 to 2262, and a capture's time stamps
// (at most kLongestCapture in capture.h) are added to its start.
constexpr int kFirstYearRead = 1900;
constexpr int kLastYearRead = 2199;

// "YYYY-MM-DD hh:mm:ss[.ffffff]" of this machine's local time as a time
// point; nothing when the text is no such time or its year is not from
// kFirstYearRead to kLastYearRead.
inline std::optional<WallClock::time_point> FromLocalTimeText(
    const std::string& text) {
  std::tm local{};
  int consumed = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &local.tm_year,
                  &local.tm_mon, &local.tm_mday, &local.tm_hour, &local.tm_min,
                  &local.tm_sec, &consumed) != 6) {
    return std::nullopt;
  }
  if (local.tm_year < kFirstYearRead || local.tm_year > kLastYearRead) {
    return std::nullopt;
  }
  long long micros = 0;
  if (text[static_cast<size_t>(consumed)] == '.') {
    int digits = 0;
    for (size_t i = static_cast<size_t>(consumed) + 1;
         i < text.size() && digits < 6 && text[i] >= '0' && text[i] <= '9';
         ++i, ++digits) {
      micros = micros * 10 + (text[i] - '0');
    }
    for (; digits < 6; ++digits) micros *= 10;
  }
  local.tm_year -= 1900;
  local.tm_mon -= 1;
  local.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&local);
  if (seconds == static_cast<std::time_t>(-1) && local.tm_year != 69) {
    return std::nullopt;
  }
  return WallClock::from_time_t(seconds) + std::chrono::microseconds(micros);
}

}  // namespace bench
