// A serial server on the loopback for the tests of lines behind one: each
// connection it takes is handed to a function that plays the server.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "tests/bench/tool_runner.h"

namespace tool_runner {

// A serial server on the loopback that hands each connection it takes to
// `serve`, one after another, until it is destroyed (and for a minute at
// the most: the tests' runs end long before).
class LoopbackServer {
 public:
  using Serve = std::function<void(int client, const std::atomic<bool>& stop)>;

  LoopbackServer(int backlog, Serve serve) : serve_(std::move(serve)) {
    listener_ = LoopbackListener(backlog, port_);
    thread_ = std::thread([this] { Run(); });
  }
  ~LoopbackServer() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }

 private:
  void Run() {
    const auto limit =
        std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!stop_ && std::chrono::steady_clock::now() < limit) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      serve_(client, stop_);
      ::close(client);
    }
  }

  Serve serve_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace tool_runner
