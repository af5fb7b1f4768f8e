// Durations as the bus's lines show them: "2 s", "212.0 ms".
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace bench {

inline std::string Seconds(std::chrono::steady_clock::duration d) {
  return std::to_string(
             std::chrono::duration_cast<std::chrono::seconds>(d).count()) +
         " s";
}

inline std::string Milliseconds(std::chrono::microseconds d) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms",
                static_cast<double>(d.count()) / 1000.0);
  return text;
}

}  // namespace bench
