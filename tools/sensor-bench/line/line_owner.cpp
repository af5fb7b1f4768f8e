#include "tools/sensor-bench/line/line_owner.h"

#include <sys/epoll.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "tools/sensor-bench/line/serial_port.h"

namespace bench {

namespace {

constexpr auto kFirstBackoff = std::chrono::seconds(1);
constexpr auto kLongestBackoff = std::chrono::seconds(30);

}  // namespace

LineOwner::LineOwner(std::string path, standin::LinkSettings link,
                     size_t devices, event_loop::Loop* loop, Listener& listener)
    : path_(std::move(path)),
      link_(link),
      loop_(loop),
      listener_(listener),
      queue_(devices),
      backoff_(kFirstBackoff) {}

LineOwner::~LineOwner() {
  Watch(false);
  line_.reset();
}

std::unique_ptr<Line> LineOwner::MakeLine() {
  if (TcpLine::Names(path_)) {
    auto line = std::make_unique<TcpLine>(path_);
    if (line->connecting()) connecting_ = line.get();
    return line;
  }
  return std::make_unique<SerialPort>(path_, link_);
}

void LineOwner::Open(Clock::time_point now) { Attempt(now); }

void LineOwner::Attempt(Clock::time_point now) {
  try {
    line_ = MakeLine();
  } catch (const std::invalid_argument& e) {
    // Not a port that any retry could open.
    line_.reset();
    listener_.LineRefused(e.what(), now);
    return;
  } catch (const std::exception& e) {
    AttemptFailed(e.what(), now);
    return;
  }
  if (connecting_ != nullptr) {
    Watch(true);
    return;
  }
  Connected(now);
}

// The first failure of an outage (or at the start) is the line's; the
// attempts after it double their wait.
void LineOwner::AttemptFailed(const std::string& why, Clock::time_point now) {
  Watch(false);
  connecting_ = nullptr;
  line_.reset();
  queue_.Clear();
  if (!down_) {
    down_ = true;
    ++failures_;
    backoff_ = kFirstBackoff;
    reopen_at_ = now + backoff_;
    listener_.LineFailed(why, ever_up_, backoff_, now);
    return;
  }
  backoff_ = std::min<Clock::duration>(backoff_ * 2, kLongestBackoff);
  reopen_at_ = now + backoff_;
  listener_.ReopenFailed(why, backoff_, now);
}

void LineOwner::ContinueConnect(bool timed_out, Clock::time_point now) {
  try {
    if (timed_out) {
      connecting_->ConnectTimedOut();
    } else {
      connecting_->Connect();
    }
  } catch (const std::exception& e) {
    AttemptFailed(e.what(), now);
    return;
  }
  // The next address of the server is being tried, under its own socket.
  if (connecting_->connecting()) {
    Watch(true);
    return;
  }
  connecting_ = nullptr;
  Connected(now);
}

void LineOwner::Connected(Clock::time_point now) {
  down_ = false;
  const bool first = !ever_up_;
  ever_up_ = true;
  Watch(true);
  listener_.LineUp(first, now);
}

void LineOwner::Fail(const std::string& why, Clock::time_point now) {
  if (!up()) return;
  Watch(false);
  line_.reset();
  // What was left of its requests goes with it: their rounds are over, and
  // a new connection starts with the next round's request.
  queue_.Clear();
  down_ = true;
  ++failures_;
  backoff_ = kFirstBackoff;
  reopen_at_ = now + backoff_;
  listener_.LineFailed(why, true, backoff_, now);
}

bool LineOwner::Write(const uint8_t* data, size_t len,
                      Clock::duration answer_timeout, Clock::time_point now) {
  if (!up()) return false;
  if (!queue_.Add(data, len, RequestQueue::PatienceFor(answer_timeout), now)) {
    Fail(WriteTimedOut(), now);
    return false;
  }
  return Flush(now);
}

bool LineOwner::Flush(Clock::time_point now) {
  try {
    queue_.Flush(*line_, now);
  } catch (const std::exception& e) {
    Fail(e.what(), now);
    return false;
  }
  // Room is watched for only while bytes wait: a writable line is one
  // nearly always, and would wake the loop at once.
  if (queue_.Unsent() != watching_room_) Watch(true);
  return true;
}

std::string LineOwner::WriteTimedOut() const {
  return std::system_error(ETIMEDOUT, std::generic_category(),
                           "write to " + path_)
      .what();
}

size_t LineOwner::Read(uint8_t* data, size_t capacity, Clock::time_point now) {
  if (!up()) return 0;
  try {
    return line_->Read(data, capacity);
  } catch (const std::exception& e) {
    Fail(e.what(), now);
    return 0;
  }
}

std::string LineOwner::Deviation() const {
  const auto* port = dynamic_cast<const SerialPort*>(line_.get());
  return port != nullptr ? port->Deviation() : std::string();
}

std::optional<LineOwner::Clock::time_point> LineOwner::Deadline() const {
  if (connecting_ != nullptr) return connecting_->connect_deadline();
  if (down_) return reopen_at_;
  if (up() && queue_.Unsent()) return queue_.Deadline();
  return std::nullopt;
}

void LineOwner::OnTimer(Clock::time_point now) {
  if (connecting_ != nullptr) {
    if (now >= connecting_->connect_deadline()) ContinueConnect(true, now);
  } else if (down_ && now >= reopen_at_) {
    Attempt(now);
  } else if (up() && now >= queue_.Deadline()) {
    Fail(WriteTimedOut(), now);
  }
}

void LineOwner::OnEvents(uint32_t events, Clock::time_point now) {
  if (connecting_ != nullptr) {
    ContinueConnect(false, now);
  } else {
    if (events & EPOLLIN) listener_.LineReadable(now);
    if (up() && (events & EPOLLOUT)) Flush(now);
    // What came before the hang-up has been read.
    if (up() && (events & (EPOLLHUP | EPOLLERR))) Fail("the line hung up", now);
  }
  listener_.LineHandled(now);
}

// A connecting line is watched as its connect asks, an open one for reading,
// and for room while bytes wait. A serial server's next address is tried
// under a descriptor of its own: the one watched before is let go of.
void LineOwner::Watch(bool on) {
  if (loop_ == nullptr) return;
  const int fd = on && line_ ? line_->fd() : -1;
  if (watched_fd_ >= 0 && watched_fd_ != fd) loop_->Unwatch(watched_fd_);
  watched_fd_ = fd;
  watching_room_ = fd >= 0 && connecting_ == nullptr && queue_.Unsent();
  if (fd < 0) return;
  const uint32_t open_events = EPOLLIN | (watching_room_ ? EPOLLOUT : 0u);
  loop_->Watch(
      fd, connecting_ != nullptr ? connecting_->connect_events() : open_events,
      [this](uint32_t events, Clock::time_point now) {
        OnEvents(events, now);
      });
}

}  // namespace bench
