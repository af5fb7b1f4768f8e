#include "tools/sensor-bench/record/csv_log.h"

#include <cstdio>
#include <optional>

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

void CsvLog::OnEvent(const RunEvent& event) {
  // A line's summary is the trace's, for the report.
  if (!out_.is_open() || event.kind == EventKind::kNote ||
      event.kind == EventKind::kLineSummary) {
    return;
  }
  std::string devices;
  for (const unsigned int dev : event.devices) {
    devices += (devices.empty() ? "" : " ") + std::to_string(dev);
  }
  out_ << LocalTimeText(event.wall, 3) << ',' << devices << ','
       << Number(event.temperature) << ',' << Number(event.humidity) << ','
       << Field(event.registers) << ',' << Field(EventName(event)) << '\n';
  out_.flush();
}

}  // namespace bench
