/*
 * Runs one thread that waits for descriptors and timers and passes them on to clients. A single
 * recursive mutex guards the loop and both maps; Run gives it up only while waiting, so callbacks
 * run with it held and may call back into Watch, WakeAt or Forget. Clients are kept by reference,
 * so a client must call Forget before it is destroyed.
 */
#include "tools/sensor-sim/serve_loop.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <ctime>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace sensor_sim {

ServeLoop::ServeLoop() : capture_(std::make_shared<ReplyCapture>()) {
  try {
    loop_ = std::make_unique<event_loop::Loop>();
    event_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (event_fd_ < 0) {
      throw std::system_error(errno, std::system_category(), "eventfd");
    }
    // Reading sets the event counter back to 0; the wake-up itself is all that is wanted from it.
    loop_->Watch(event_fd_, EPOLLIN, [this](uint32_t, Clock::time_point) {
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t n =
          ::read(event_fd_, &count, sizeof count);
    });
  } catch (const std::system_error& e) {
    // The destructor does not run when a constructor throws, so the descriptor is closed here.
    if (event_fd_ >= 0) ::close(event_fd_);
    throw std::runtime_error(std::string("cannot make the serving loop: ") +
                             e.code().message());
  }
  // Started last, because Run uses the loop at once.
  thread_ = std::thread([this] { Run(); });
  ::pthread_getcpuclockid(thread_.native_handle(), &cpu_clock_);
}

std::chrono::nanoseconds ServeLoop::CpuTime() const {
  timespec used{};
  ::clock_gettime(cpu_clock_, &used);
  return std::chrono::seconds(used.tv_sec) +
         std::chrono::nanoseconds(used.tv_nsec);
}

ServeLoop::~ServeLoop() {
  // The flag is set before the wake-up, so that the woken thread sees it and leaves Run; only
  // after the join is the descriptor taken down.
  stop_ = true;
  Poke();
  thread_.join();
  loop_->Unwatch(event_fd_);
  ::close(event_fd_);
}

void ServeLoop::Poke() {
  // The loop's own thread is not waiting while it runs a callback, so it needs no wake-up.
  if (std::this_thread::get_id() == thread_.get_id()) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(event_fd_, &one, sizeof one);
}

void ServeLoop::Watch(Client& client, int fd, uint32_t events) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  try {
    loop_->Watch(fd, events, [&client, fd](uint32_t ready, Clock::time_point) {
      client.OnReady(fd, ready);
    });
  } catch (const std::system_error& e) {
    throw std::runtime_error("cannot watch a line: " + e.code().message());
  }
  // Recorded only once the loop has accepted the descriptor, so a failed Watch leaves nothing for
  // Forget to undo.
  client_of_[fd] = &client;
}

void ServeLoop::Change(int fd, uint32_t events) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  try {
    loop_->Change(fd, events);
  } catch (const std::system_error& e) {
    throw std::runtime_error("cannot watch a line: " + e.code().message());
  }
}

void ServeLoop::Unwatch(int fd) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Events already taken for it are dropped by the loop.
  loop_->Unwatch(fd);
  client_of_.erase(fd);
}

void ServeLoop::WakeAt(Client& client, Clock::time_point at) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const auto found = due_.find(&client);
  if (found != due_.end()) {
    // With a wake-up held for 50 ms from now, asking for 80 changes nothing, while asking for 20
    // replaces it.
    if (found->second.at <= at) return;
    loop_->Cancel(found->second.timer);
  }
  const event_loop::Loop::TimerId timer =
      loop_->At(at, [this, &client](Clock::time_point now) {
        // Woken: a time asked for from here on is the client's next.
        due_.erase(&client);
        client.OnTimer(now);
      });
  due_[&client] = {timer, at};
  Poke();
}

// Taking the lock waits out a callback running on the loop's thread. From inside the client's own
// callback the recursive lock lets it through, and that callback then still runs to its end.
void ServeLoop::Forget(Client& client) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (auto it = client_of_.begin(); it != client_of_.end();) {
    if (it->second == &client) {
      loop_->Unwatch(it->first);
      it = client_of_.erase(it);
    } else {
      ++it;
    }
  }
  const auto found = due_.find(&client);
  if (found != due_.end()) {
    loop_->Cancel(found->second.timer);
    due_.erase(found);
  }
}

void ServeLoop::Run() {
  // Held but for the loop's wait: clients are called with it held, and
  // other threads are never held up by the wait.
  std::unique_lock<std::recursive_mutex> lock(mutex_);
  while (!stop_) loop_->RunOnce(event_loop::Loop::kForever, lock);
}

}  // namespace sensor_sim
