// One thread that serves the lines of any number of emulated buses: it waits
// on all their descriptors at once (epoll) and on the times they asked to be
// woken, so that a bench of a thousand emulated lines costs one thread and no
// periodic wake-ups, and no descriptor number is too large for it.
//
// Clients are called on the loop's thread with the loop's lock held; every
// operation below may be called from any thread, a client's own callbacks
// included.
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <unordered_map>
#include <vector>

#include "tools/sensor-sim/reply_capture.h"

namespace sensor_sim {

class ServeLoop {
 public:
  using Clock = std::chrono::steady_clock;

  class Client {
   public:
    // `fd` is readable, hung up or failed (epoll events).
    virtual void OnReady(int fd, uint32_t events) = 0;
    // The time asked for with WakeAt has come.
    virtual void OnTimer(Clock::time_point now) = 0;

   protected:
    ~Client() = default;
  };

  // Starts the thread. Throws std::runtime_error when it cannot.
  ServeLoop();
  ~ServeLoop();

  ServeLoop(const ServeLoop&) = delete;
  ServeLoop& operator=(const ServeLoop&) = delete;

  // Calls `client` when `fd` is readable (or hangs up).
  void Watch(Client& client, int fd);
  void Unwatch(int fd);
  // Calls `client` at `at` or soon after; a client has one time, the
  // earliest it asked for since it was last woken.
  void WakeAt(Client& client, Clock::time_point at);
  // Drops the client's descriptors and time. When it returns, none of the
  // client's callbacks is running or will run.
  void Forget(Client& client);

  // The CPU time the loop's thread has used.
  std::chrono::nanoseconds CpuTime() const;

  // Where the slaves answered on this loop's thread have libmodbus write
  // their answers: one for them all.
  const std::shared_ptr<ReplyCapture>& capture() const { return capture_; }

 private:
  struct Watched {
    Client* client;
    int fd;
  };
  struct Timer {
    Clock::time_point at;
    uint64_t id;
    Client* client;
    bool operator>(const Timer& other) const { return at > other.at; }
  };
  struct Due {
    uint64_t id;
    Clock::time_point at;
  };

  void Run();
  void Poke();
  int MillisecondsToNextTimer();
  void FireTimers();

  std::recursive_mutex mutex_;
  int epoll_fd_ = -1;
  int event_fd_ = -1;  // wakes the thread for a new time or the stop
  std::atomic<bool> stop_{false};
  uint64_t next_id_ = 1;  // 0 is the event descriptor's
  std::unordered_map<uint64_t, Watched> watched_;  // by registration
  std::unordered_map<int, uint64_t> registration_of_;
  std::priority_queue<Timer, std::vector<Timer>, std::greater<Timer>> timers_;
  std::unordered_map<Client*, Due> due_;  // each client's live time
  std::shared_ptr<ReplyCapture> capture_;
  std::thread thread_;
  clockid_t cpu_clock_{};
};

}  // namespace sensor_sim
