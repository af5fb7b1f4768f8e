// Watches each line of a run for the sign of wrong line settings: no slave
// on it answers at all, or every answer fails its check. A line set to
// another baud rate or parity than its sensors looks like that, and a
// timeout per round says nothing of why; so once every device on the line
// has failed a few rounds with nothing answered, it says once, for the
// line, that its baud rate or parity may be wrong.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/sensor-bench/output/run_event.h"

namespace bench {

class LineHealth : public EventSink {
 public:
  struct Watched {
    std::string bus;  // the line, as its events name it
    std::vector<unsigned int> devices;
  };
  // Rounds of each device, all failed, before the line is said to be
  // silent.
  static constexpr int kFailedRounds = 2;

  // Watches `events` from now until it is destroyed; its notes go there.
  LineHealth(EventStream& events, const std::vector<Watched>& lines);
  ~LineHealth() override;

  LineHealth(const LineHealth&) = delete;
  LineHealth& operator=(const LineHealth&) = delete;

  void OnEvent(const RunEvent& event) override;

 private:
  struct State {
    Watched line;
    bool answered = false;  // a reading or an exception came
    bool said = false;
    unsigned long long bad_frames = 0;
    std::map<unsigned int, int> failed;  // no-answer rounds by device
  };
  void SayIfSilent(State& state);

  EventStream& events_;
  std::vector<State> lines_;
  std::map<unsigned int, size_t> line_of_;  // by device
};

}  // namespace bench
