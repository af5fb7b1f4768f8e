// `run --capture FILE`: every byte a run sent and received on each line,
// with monotonic time stamps (µs from the start of the run), the device
// whose request was in flight, and the bus's decisions (a round's poll, a
// request given up at its timeout), one JSON object per line:
//
//   {"capture": "sensor-bench", "format": 5,
//    "start": "2026-12-18 20:58:39.000120", "interval": 1000000}
//   {"t": 120, "dev": 7, "poll": true}
//   {"t": 180, "port": "/dev/ttyUSB0", "dev": 7, "tx": "01 03 00 01 00 02 95
//   CB"}
//   {"t": 9630, "port": "/dev/ttyUSB0", "dev": 7, "rx": "01 03 04 19 64 11 C6
//   30 B2"}
//   {"t": 13650, "dev": 7, "quiet": true}
//   {"t": 501200, "dev": 8, "expire": true}
//   {"t": 2501300, "dev": 8, "slipped": 1000100}
//   {"t": 733000, "port": "/dev/ttyUSB0", "line": "failed: the line hung up"}
//   {"t": 733000, "dev": 8, "port_down": true}
//   {"t": 912000, "port": "/dev/ttyUSB0", "stray": 12}
//   {"t": 1412000, "dev": 8, "not_quiet": true}
//
// "slipped": the round about to be polled started that many µs after its
// time, a whole interval or more; "skipped": a round of a device that had
// stopped answering, not polled (format 2; format 1 has neither). A Modbus
// TCP gateway's "tx" and "rx" are the bytes that went over TCP, MBAP
// headers included (format 3; before it, the RTU frames they stood for).
// Format 4 adds what the summary of each line needs: the header's
// "interval" (µs between a device's polls), "port_down" (a round not sent,
// or whose request was lost, because the line was down) and "stray" (that
// many bytes of no transaction, dropped). A capture of an earlier format
// replays without its lines' summaries. Format 5 adds "quiet" (the line
// fell quiet behind the answer in flight: the master took it) and
// "not_quiet" (a round not sent: the line did not fall quiet before it
// within the answer timeout).
// `replay CONFIG --capture FILE` feeds it through the same master and
// plug-in.
#pragma once

#include <chrono>
#include <fstream>
#include <optional>
#include <string>

#include <json/value.h>

#include "tools/sensor-bench/output/output_health.h"
#include "tools/sensor-bench/shared/local_time.h"

namespace bench {

struct CaptureRecord {
  enum class Kind {
    kPoll,
    kTx,
    kRx,
    kExpire,
    kSlipped,
    kSkipped,
    kPortDown,
    kStray,
    kQuiet,
    kNotQuiet,
    kLine
  };
  Kind kind = Kind::kPoll;
  std::chrono::microseconds t{0};
  unsigned int dev = 0;
  std::string port;
  std::string bytes;                  // tx, rx
  std::string event;                  // line
  std::chrono::microseconds late{0};  // slipped
  unsigned long long count = 0;       // stray: bytes
  int format = 0;                     // the header's
  // The header's: the run's interval, when the capture records it.
  std::optional<std::chrono::microseconds> interval;
};

class CaptureWriter {
 public:
  // An empty path writes nothing. `start`: the wall time of time stamp 0;
  // `interval`: the run's, between a device's polls. Throws UsageError when
  // it cannot open the file; a write that fails later is recorded in
  // `health`, and the capture takes nothing more.
  CaptureWriter(const std::string& path, WallClock::time_point start,
                std::chrono::microseconds interval, OutputHealth& health);

  bool enabled() const { return out_.is_open(); }
  void Write(const CaptureRecord& line);

 private:
  void WriteLine(const Json::Value& line);

  std::string path_;
  OutputHealth& health_;
  std::ofstream out_;
};

// The longest a capture may run: its time stamps ("t", "slipped") are at
// most this many µs, which the replay adds to its clocks without overflow.
constexpr std::chrono::microseconds kLongestCapture =
    std::chrono::hours(24) * 365 * 50;

// One line of a capture file; throws std::invalid_argument naming what is
// wrong. The header line is read as a kLine without a port, its "start"
// (the local time of time stamp 0, when the capture has one) as its event,
// with its format and interval.
CaptureRecord ReadCaptureRecord(const Json::Value& line);

}  // namespace bench
