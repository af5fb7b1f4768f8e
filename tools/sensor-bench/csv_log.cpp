/*
 * Writes a run's events as CSV, one row per call, stamped with the local time at which the row is
 * written. An empty path leaves the stream closed and makes Row do nothing, so a caller need not
 * ask whether a CSV was wanted. Each row is flushed at once, so the rows so far are in the file
 * even if the run is cut short.
 */
#include "tools/sensor-bench/csv_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "tools/sensor-bench/usage_error.h"

namespace bench {

namespace {

std::string LocalTimeWithMilliseconds() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The part within the second: 1700000000045 ms leaves 45, which is padded to ".045" below.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      now.time_since_epoch())
                      .count() %
                  1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[40];
  const size_t n =
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  // Starts on strftime's terminating null: 19 characters of date and time, then the four of the
  // fraction.
  std::snprintf(text + n, sizeof text - n, ".%03lld",
                static_cast<long long>(ms));
  return text;
}

// A field quoted when it holds a comma, a quote or a line break.
std::string Field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (const char c : text) {
    // A quote inside a quoted field is doubled, so a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string Number(std::optional<double> value) {
  // A missing value gives an empty field, which stays distinct from a measured 0.00.
  if (!value) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", *value);
  return text;
}

}  // namespace

CsvLog::CsvLog(const std::string& path) {
  if (path.empty()) return;
  // Cleared so that the reason in the error belongs to this open.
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
  out_ << LocalTimeWithMilliseconds() << ',' << dev << ','
       << Number(temperature) << ',' << Number(humidity) << ','
       << Field(registers) << ',' << Field(event) << '\n';
  out_.flush();
}

}  // namespace bench
