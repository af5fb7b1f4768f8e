// One line's budget, as `sensor-bench check` states it: what a round of its
// devices takes on the wire in each interval, and how many answer timeouts
// the rest of the interval absorbs before the next round is due. A round
// that needs more than the interval on the wire slips every time; one with
// no room for a single timeout slips whenever a sensor does not answer.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "host/stand_in/link_settings.h"

namespace bench {

struct LineBudget {
  // How the line's bytes take time: at its baud rate (a serial port, a
  // serial server carrying the RTU frames, a paced emulated line); behind
  // a Modbus TCP gateway, whose serial side is not known here; or not at
  // all (an emulated line that is not paced).
  enum class Wire { kTimed, kGateway, kNone };
  std::string name;  // the line as the config names it
  Wire wire = Wire::kTimed;
  size_t sensors = 0;
  int baud = 0;        // of a timed line
  bool paced = false;  // an emulated line with a real line's timing
  std::chrono::microseconds wire_time{0};  // a round's, on a timed line
  std::chrono::milliseconds timeout{0};    // the devices' longest
  std::chrono::microseconds interval{0};   // 0: rounds back to back
};

enum class BudgetVerdict {
  kNotJudged,          // rounds back to back: no interval to fit
  kFits,               // room for one answer timeout or more
  kNoRoomForATimeout,  // the wire fits, a single timeout does not
  kSlips,              // the wire time alone exceeds the interval
};

// What is said for the wire time of a line whose bytes are not timed:
// "no wire time (emulated, not paced)"; empty for a timed line. check's
// budgets and run's summary say it alike.
std::string UntimedWireText(LineBudget::Wire wire);

// How one device's round holds the line: the requests its sensor version
// sends and their answers, each followed by the frame silence.
std::chrono::microseconds RoundWireTime(int version,
                                        const standin::LinkSettings& link);

// floor((interval - wire time) / timeout); 0 when there is no room.
long long TimeoutsAbsorbed(const LineBudget& line);
BudgetVerdict VerdictOf(const LineBudget& line);

// "line /dev/ttyUSB0: 20 sensors at 9600 baud, wire time 500 ms of each
// 1,000 ms; a round absorbs 5 answer timeouts of 100 ms".
std::string BudgetText(const LineBudget& line);
// What the verdict says, for a warning (kNoRoomForATimeout) or an error
// (kSlips); empty for the others.
std::string VerdictText(const LineBudget& line);

}  // namespace bench
