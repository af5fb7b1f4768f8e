#include "tools/sensor-sim/serve_loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <ctime>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace sensor_sim {

namespace {

constexpr int kEventsPerWait = 64;
constexpr uint64_t kPokeId = 0;

}  // namespace

ServeLoop::ServeLoop() : capture_(std::make_shared<ReplyCapture>()) {
  epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  event_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = kPokeId;
  if (epoll_fd_ < 0 || event_fd_ < 0 ||
      ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, event_fd_, &event) != 0) {
    const int error = errno;
    if (epoll_fd_ >= 0) ::close(epoll_fd_);
    if (event_fd_ >= 0) ::close(event_fd_);
    throw std::runtime_error(std::string("cannot make the serving loop: ") +
                             std::system_category().message(error));
  }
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
  stop_ = true;
  Poke();
  thread_.join();
  ::close(event_fd_);
  ::close(epoll_fd_);
}

void ServeLoop::Poke() {
  if (std::this_thread::get_id() == thread_.get_id()) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(event_fd_, &one, sizeof one);
}

void ServeLoop::Watch(Client& client, int fd) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const uint64_t id = next_id_++;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = id;
  if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event) != 0) {
    throw std::runtime_error(std::string("cannot watch a line: ") +
                             std::system_category().message(errno));
  }
  watched_[id] = {&client, fd};
  registration_of_[fd] = id;
}

void ServeLoop::Unwatch(int fd) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const auto found = registration_of_.find(fd);
  if (found == registration_of_.end()) return;
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
  // Events already taken for it find no registration and are dropped.
  watched_.erase(found->second);
  registration_of_.erase(found);
}

void ServeLoop::WakeAt(Client& client, Clock::time_point at) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const auto found = due_.find(&client);
  if (found != due_.end() && found->second.at <= at) return;
  const uint64_t id = next_id_++;
  due_[&client] = {id, at};
  timers_.push({at, id, &client});
  Poke();
}

void ServeLoop::Forget(Client& client) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (auto it = watched_.begin(); it != watched_.end();) {
    if (it->second.client == &client) {
      ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, it->second.fd, nullptr);
      registration_of_.erase(it->second.fd);
      it = watched_.erase(it);
    } else {
      ++it;
    }
  }
  // Its entries in the timer queue no longer match its (absent) time.
  due_.erase(&client);
}

int ServeLoop::MillisecondsToNextTimer() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (timers_.empty()) return -1;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
      timers_.top().at - Clock::now());
  return static_cast<int>(std::max<long long>(0, wait.count()));
}

void ServeLoop::FireTimers() {
  const Clock::time_point now = Clock::now();
  while (!timers_.empty() && timers_.top().at <= now) {
    const Timer timer = timers_.top();
    timers_.pop();
    const auto found = due_.find(timer.client);
    // A time asked for again earlier, or a client forgotten since.
    if (found == due_.end() || found->second.id != timer.id) continue;
    due_.erase(found);
    timer.client->OnTimer(now);
  }
}

void ServeLoop::Run() {
  epoll_event events[kEventsPerWait];
  while (!stop_) {
    const int ready = ::epoll_wait(epoll_fd_, events, kEventsPerWait,
                                   MillisecondsToNextTimer());
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (int i = 0; i < ready; ++i) {
      const uint64_t id = events[i].data.u64;
      if (id == kPokeId) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t n =
            ::read(event_fd_, &count, sizeof count);
        continue;
      }
      const auto found = watched_.find(id);
      if (found == watched_.end()) continue;
      const Watched watched = found->second;
      watched.client->OnReady(watched.fd, events[i].events);
    }
    FireTimers();
  }
}

}  // namespace sensor_sim
