// One request of a scan and its answer, or nothing within the probe's
// timeout: the wait runs on the event loop, the port watched for the answer
// and the timeout a timer. It keeps, for the slave being read, every
// register it answered and its slowest answer, from the request written to
// the answer complete.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "host/stand_in/link_settings.h"
#include "host/stand_in/rtu_master.h"
#include "tools/event_loop/event_loop.h"
#include "tools/sensor-bench/line/serial_port.h"
#include "tools/sensor-bench/scan/scan_identify.h"

namespace bench {

class ScanAsker {
 public:
  ScanAsker(SerialPort& port, const standin::LinkSettings& link,
            int timeout_ms);

  std::optional<standin::RtuAnswer> Ask(uint8_t slave, uint8_t function,
                                        uint16_t start, uint16_t count);

  // Starts the record of another slave.
  void NextSlave();
  const scan_identify::AnsweredRegisters& answered() const { return answered_; }
  // The slowest answer since NextSlave, in milliseconds.
  double slowest_ms() const { return slowest_ms_; }

  // Answers that failed their check at this setting (a byte with a parity
  // error fails it too).
  unsigned int bad_frames() const { return master_.counters().bad_frames; }

 private:
  using Clock = std::chrono::steady_clock;

  void Receive();
  void Keep(const standin::RtuAnswer& answer);

  SerialPort& port_;
  standin::LinkSettings link_;
  int timeout_ms_;
  standin::RtuMaster master_;
  event_loop::Loop loop_;
  std::optional<standin::RtuAnswer> answer_;
  bool over_ = false;  // answered, refused or timed out
  Clock::time_point written_;
  scan_identify::AnsweredRegisters answered_;
  double slowest_ms_ = 0;
};

}  // namespace bench
