#include "tools/sensor-bench/record/csv_log.h"

#include "tools/sensor-bench/shared/local_time.h"
#include "tools/sensor-bench/shared/usage_error.h"

namespace bench {

namespace {

// A field quoted when it holds a comma, a quote or a line break.
std::string Field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string Number(std::optional<double> value) {
  if (!value) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", *value);
  return text;
}

}  // namespace

CsvLog::CsvLog(const std::string& path) {
  if (path.empty()) return;
  errno = 0;
  out_.open(path);
  if (!out_) throw UsageError(WithReason("cannot write CSV " + path));
  out_ << "time,device,temperature,humidity,registers,event\n";
  out_.flush();
}

void CsvLog::Row(unsigned int dev, std::optional<double> temperature,
                 std::optional<double> humidity, const std::string& registers,
                 const std::string& event) {
  if (!out_.is_open()) return;
  out_ << LocalTimeNow(3) << ',' << dev << ',' << Number(temperature) << ','
       << Number(humidity) << ',' << Field(registers) << ',' << Field(event)
       << '\n';
  out_.flush();
}

}  // namespace bench
