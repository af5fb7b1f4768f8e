// One thread that serves the lines of any number of emulated buses: it runs
// the tools' event loop (tools/event_loop) over all their descriptors and
// the times they asked to be woken, so that a bench of a thousand emulated
// lines costs one thread and no periodic wake-ups, and no descriptor number
// is too large for it.
//
// Clients are called on the loop's thread with the loop's lock held; every
// operation below may be called from any thread, a client's own callbacks
// included. An event descriptor wakes the thread for a time asked for from
// another thread, or for the stop.
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "tools/event_loop/event_loop.h"
#include "tools/sensor-sim/reply_capture.h"

namespace sensor_sim {

class ServeLoop {
 public:
  using Clock = std::chrono::steady_clock;

  class Client {
   public:
    // `fd` is readable, writable (when asked for), hung up or failed (epoll
    // events).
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

  // Calls `client` when `fd` has one of `events` (or hangs up).
  void Watch(Client& client, int fd, uint32_t events = EPOLLIN);
  // The events a watched descriptor is waited for.
  void Change(int fd, uint32_t events);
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
  // A client's one time and the loop's timer for it.
  struct Due {
    event_loop::Loop::TimerId timer;
    Clock::time_point at;
  };

  void Run();
  void Poke();

  std::recursive_mutex mutex_;  // held for every use of loop_
  std::unique_ptr<event_loop::Loop> loop_;
  int event_fd_ = -1;  // wakes the thread for a new time or the stop
  std::atomic<bool> stop_{false};
  std::unordered_map<int, Client*> client_of_;  // by watched descriptor
  std::unordered_map<Client*, Due> due_;        // each client's live time
  std::shared_ptr<ReplyCapture> capture_;
  std::thread thread_;
  clockid_t cpu_clock_{};
};

}  // namespace sensor_sim
