// A bus's line: opened, watched on the run's loop, and closed and reopened
// with back-off when it fails, each step told to the bus. A serial
// server's connect runs in the loop with its deadline as a timer, never
// holding up the other lines. A line that cannot be opened when the run
// starts (an adapter not plugged in yet) is retried as a lost one is; only
// a port name that can never work (a serial server's address without a
// port) is given up at once.
//
// Its writes never wait: a request goes into the line's RequestQueue,
// which the line takes from as it has room, watched for room on the loop
// only while bytes wait. A line that takes none of them for a request's
// patience (the larger of its answer timeout and 1 s) fails as a line
// that timed out, and what was left of its requests is dropped with it.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "host/stand_in/link_settings.h"
#include "tools/event_loop/event_loop.h"
#include "tools/sensor-bench/line/line.h"
#include "tools/sensor-bench/line/request_queue.h"
#include "tools/sensor-bench/line/tcp_line.h"

namespace bench {

class LineOwner {
 public:
  using Clock = std::chrono::steady_clock;

  class Listener {
   public:
    virtual ~Listener() = default;
    // The line opened: the first time, or again after it failed.
    virtual void LineUp(bool first, Clock::time_point now) = 0;
    // Bytes to read (Read them), or the line hung up after them.
    virtual void LineReadable(Clock::time_point now) = 0;
    // The line failed, or could not be opened (`opened_before` false: at
    // the start); the next attempt is `retry_in` away.
    virtual void LineFailed(const std::string& why, bool opened_before,
                            Clock::duration retry_in,
                            Clock::time_point now) = 0;
    // An attempt to reopen it failed.
    virtual void ReopenFailed(const std::string& why, Clock::duration retry_in,
                              Clock::time_point now) = 0;
    // The port can never be opened as named: it is not retried.
    virtual void LineRefused(const std::string& why, Clock::time_point now) = 0;
    // The end of each turn the loop gave the line.
    virtual void LineHandled(Clock::time_point now) = 0;
  };

  // `devices`: how many share the line, each with a request at a time.
  LineOwner(std::string path, standin::LinkSettings link, size_t devices,
            event_loop::Loop* loop, Listener& listener);
  ~LineOwner();
  LineOwner(const LineOwner&) = delete;
  LineOwner& operator=(const LineOwner&) = delete;

  // Opens the line, or starts its connect; a failure is told and retried.
  void Open(Clock::time_point now);
  bool up() const { return line_ != nullptr && connecting_ == nullptr; }
  // Whether it has been open at all during the run.
  bool ever_up() const { return ever_up_; }
  // Whether bytes take time on it (Line::Wired).
  bool wired() const { return line_ != nullptr && line_->Wired(); }
  const std::string& path() const { return path_; }
  // What the open port does other than asked ("… ignores parity O: it runs
  // at parity N"); empty when it does what was asked or is no serial port.
  std::string Deviation() const;
  // Failures during the run (at the start included).
  unsigned int failures() const { return failures_; }

  // Queues a request and sends what the line takes now; the rest goes as
  // it has room. False, with the line taken down, when the line failed, or
  // the request would take the queue over its cap (a line that has not
  // taken a request per device is stuck).
  bool Write(const uint8_t* data, size_t len, Clock::duration answer_timeout,
             Clock::time_point now);
  // What is there (0: nothing, or the read failed and the line is down).
  size_t Read(uint8_t* data, size_t capacity, Clock::time_point now);
  // Takes the line down and schedules its reopening.
  void Fail(const std::string& why, Clock::time_point now);

  // When the line needs the bus's timer: its connect's deadline, its next
  // reopen, or when its waiting bytes have waited too long; OnTimer then.
  std::optional<Clock::time_point> Deadline() const;
  void OnTimer(Clock::time_point now);

 private:
  std::unique_ptr<Line> MakeLine();
  void Attempt(Clock::time_point now);
  void AttemptFailed(const std::string& why, Clock::time_point now);
  void ContinueConnect(bool timed_out, Clock::time_point now);
  void Connected(Clock::time_point now);
  void OnEvents(uint32_t events, Clock::time_point now);
  void Watch(bool on);
  // Gives the line what it takes of the queue; false when it failed.
  bool Flush(Clock::time_point now);
  // The failure of a line that took none of its waiting bytes in time.
  std::string WriteTimedOut() const;

  std::string path_;
  standin::LinkSettings link_;
  event_loop::Loop* loop_;
  Listener& listener_;
  std::unique_ptr<Line> line_;
  RequestQueue queue_;
  bool watching_room_ = false;     // EPOLLOUT asked of the loop
  TcpLine* connecting_ = nullptr;  // the line while its connect is under way
  int watched_fd_ = -1;
  bool ever_up_ = false;
  bool down_ = false;  // waiting to be reopened
  Clock::time_point reopen_at_{};
  Clock::duration backoff_{};
  unsigned int failures_ = 0;
};

}  // namespace bench
