// What the pieces of the emulated bus share: how a failed call is thrown,
// how a duration is said in a report, what a peer is watched for. Private
// to the bus's files (emulated_bus*.cpp).
#pragma once

#include <sys/epoll.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <system_error>

namespace sensor_sim::emulated_bus_parts {

// `error` is the failed call's errno, taken before anything else can
// change it.
[[noreturn]] inline void Fail(int error, const std::string& what) {
  throw std::runtime_error(what + ": " + std::system_category().message(error));
}

// "10 s", "0.5 s".
inline std::string Seconds(std::chrono::milliseconds duration) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s",
                static_cast<double>(duration.count()) / 1000.0);
  return text;
}

// What a peer is watched for: its requests, and room for its answers.
inline uint32_t EventsOf(bool output_waits) {
  return output_waits ? uint32_t{EPOLLIN} | uint32_t{EPOLLOUT}
                      : uint32_t{EPOLLIN};
}

}  // namespace sensor_sim::emulated_bus_parts
