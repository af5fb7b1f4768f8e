#include "tools/sensor-bench/record/csv_log.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string_view>

#include "tools/sensor-bench/shared/local_time.h"
#include "tools/sensor-bench/shared/usage_error.h"

namespace bench {

namespace {

// A text cell: a single quote before what a spreadsheet would read as a
// formula; quoted when it holds a comma, a quote or a line break.
std::string TextField(const std::string& text) {
  const bool formula =
      !text.empty() &&
      std::string_view("=+-@\t\r").find(text.front()) != std::string::npos;
  std::string cell = formula ? "'" + text : text;
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string out = "\"";
  for (const char c : cell) {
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

CsvLog::CsvLog(const std::string& path, OutputHealth& health)
    : path_(path), health_(health) {
  if (path.empty()) return;
  errno = 0;
  out_.open(path);
  if (!out_) throw UsageError(WithReason("cannot write CSV " + path));
  Write("time,device,temperature,humidity,registers,event\n");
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
  Write(LocalTimeText(event.wall, 3) + ',' + TextField(devices) + ',' +
        Number(event.temperature) + ',' + Number(event.humidity) + ',' +
        TextField(event.registers) + ',' + TextField(EventName(event)) + '\n');
}

void CsvLog::Write(const std::string& row) {
  if (!out_.good()) return;
  errno = 0;
  out_ << row;
  out_.flush();
  if (!out_) health_.Failed("CSV " + path_, WriteError());
}

}  // namespace bench
