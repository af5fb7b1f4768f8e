/*
 * Makes a blocking call out of an exchange driven by events. Ask writes the request and runs the
 * loop until either Receive or the timer sets over_, then returns the answer. One request is in
 * flight at a time, and the registers and slowest time gather over several calls until NextSlave
 * clears them.
 */
#include "tools/sensor-bench/scan/scan_asker.h"

#include <sys/epoll.h>

#include <algorithm>
#include <utility>

#include "tools/sensor-bench/scan/scan.h"

namespace bench {

ScanAsker::ScanAsker(SerialPort& port, const standin::LinkSettings& link,
                     int timeout_ms)
    : port_(port), link_(link), timeout_ms_(timeout_ms) {
  // The callback holds this, so the asker must stay at its address while the loop may run.
  loop_.Watch(port_.fd(), EPOLLIN,
              [this](uint32_t, Clock::time_point) { Receive(); });
}

std::optional<standin::RtuAnswer> ScanAsker::Ask(uint8_t slave,
                                                 uint8_t function,
                                                 uint16_t start,
                                                 uint16_t count) {
  master_.SetTiming(ProbeTimeout(timeout_ms_, link_, count),
                    std::chrono::microseconds(0));
  const standin::rtu::Bytes request =
      master_.Request(slave, function, start, count);
  written_ = Clock::now();
  port_.Write(request.data(), request.size());
  answer_.reset();
  over_ = false;
  // Just past the deadline: the master gives a request up only after it.
  const event_loop::Loop::TimerId timeout =
      loop_.At(master_.Deadline() + std::chrono::microseconds(1),
               [this](Clock::time_point) {
                 master_.ExpireIfDue();
                 over_ = true;
               });
  loop_.RunUntil([this] { return over_; });
  // A timer left over from an answered request would otherwise fire during a later one and end it
  // early.
  loop_.Cancel(timeout);
  // Has to precede the move, which empties the answer's contents.
  if (answer_) Keep(*answer_);
  return std::move(answer_);
}

void ScanAsker::NextSlave() {
  answered_.clear();
  slowest_ms_ = 0;
}

void ScanAsker::Receive() {
  uint8_t chunk[512];
  master_.Receive(chunk, port_.Read(chunk, sizeof chunk));
  answer_ = master_.NextAnswer();
  if (answer_) {
    const std::chrono::duration<double, std::milli> took =
        Clock::now() - written_;
    slowest_ms_ = std::max(slowest_ms_, took.count());
  }
  // A partial frame leaves the request in flight, and the loop waits on for more bytes.
  if (answer_ || !master_.InFlight()) over_ = true;
}

// Reading 2 registers from address 1 fills the keys 1 and 2 under that function; a repeated read
// overwrites the older values.
void ScanAsker::Keep(const standin::RtuAnswer& answer) {
  if (answer.exception) return;
  for (size_t i = 0; i < answer.registers.size(); ++i) {
    answered_[{answer.function, static_cast<uint16_t>(answer.start + i)}] =
        answer.registers[i];
  }
}

}  // namespace bench
