// `run --csv FILE`: one row per event of the run, for a spreadsheet:
//   time,device,temperature,humidity,registers,event
// time is the local time with milliseconds; temperature and humidity are
// the published reading's (empty for other events); registers the round's
// raw answer ("holding 1..2: 6500 4550", or the text sensor's line); event
// "reading", "no answer", "bad frame", "late frame", "exception 02",
// "port failed" or "port reopened".
#pragma once

#include <fstream>
#include <optional>
#include <string>

namespace bench {

class CsvLog {
 public:
  // An empty path writes nothing. Throws UsageError when it cannot write.
  explicit CsvLog(const std::string& path);

  bool enabled() const { return out_.is_open(); }
  void Row(unsigned int dev, std::optional<double> temperature,
           std::optional<double> humidity, const std::string& registers,
           const std::string& event);

 private:
  std::ofstream out_;
};

}  // namespace bench
