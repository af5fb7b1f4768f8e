// `run --csv FILE`: one row per event of the run, for a spreadsheet:
//   time,device,temperature,humidity,registers,event,signal,value,alarm,
//   level,limit,sensor_temperature,late_ms,exception
// time is the event's local time with milliseconds; device its data id (an
// event of a line: the ids of the line's devices, separated by spaces);
// temperature and humidity the published reading's (empty for other
// events); registers the answer of a reading or an exception response
// ("holding 1..2: 6500 4550", or the text sensor's line), empty for other
// events; event "reading", "no answer", "bad frame", "late frame",
// "exception 02", "adapter echo", "spike held", "port down", "port
// failed", "port reopened", "reopen failed", "polled less often", "polled
// at full rate", "alarm raised", "alarm cleared", "change report" or
// "slipped round". The columns after event hold what the event says, empty
// for the others: a change report's signal and value; an alarm's value,
// identifier, level and limit; a held spike's sensor temperature; a late
// frame's milliseconds after the answer timeout; an exception response's
// code ("02"). The table of columns is in csv_log.cpp.
//
// A spreadsheet takes a cell that starts with "=", "+", "-", "@", a tab or
// a carriage return for a formula; the text cells (device, registers,
// event, signal, alarm, exception: a text sensor's line is the sensor's to
// choose) start with a single quote then, which the spreadsheet shows as
// text. The numbers are written as they are, so -5.00 stays a number. A
// field holding a comma, a quote or a line break is quoted.
#pragma once

#include <fstream>
#include <string>

#include "tools/sensor-bench/output/output_health.h"
#include "tools/sensor-bench/output/run_event.h"

namespace bench {

class CsvLog : public EventSink {
 public:
  // An empty path writes nothing. Throws UsageError when it cannot open
  // the file; a write that fails later is recorded in `health`, and the
  // file takes nothing more.
  CsvLog(const std::string& path, OutputHealth& health);

  bool enabled() const { return out_.is_open(); }
  void OnEvent(const RunEvent& event) override;

 private:
  void Write(const std::string& row);

  std::string path_;
  OutputHealth& health_;
  std::ofstream out_;
};

}  // namespace bench
