/*
 * Turns the two ends of a run, local times read as UTC, into the zone text of a page. ZoneText
 * gets an offset for each end from the C library's zone rules, then appends a name found in the
 * environment or the system's zone files. A start without an offset gives an empty text, name or
 * not.
 */
#include "tools/sensor-bench/report/time_zone.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace bench::report {

std::optional<int> UtcOffsetAt(double local_ms) {
  if (!std::isfinite(local_ms)) return std::nullopt;
  const auto local = static_cast<time_t>(std::floor(local_ms / 1000));
  std::tm fields{};
  // The fields keep the local clock's reading; mktime then takes them as local time, so the
  // difference is the offset: 12:00 in UTC+01:00 gives 11:00, 3600 s, 60 minutes.
  if (gmtime_r(&local, &fields) == nullptr) return std::nullopt;
  fields.tm_isdst = -1;  // the zone's rule decides
  tzset();
  const time_t utc = mktime(&fields);
  if (utc == static_cast<time_t>(-1)) return std::nullopt;
  return static_cast<int>((local - utc) / 60);
}

std::string OffsetText(int minutes) {
  char text[16];
  // The sign is printed apart, so -30 gives "UTC-00:30", where a zero hour would lose it.
  const int size = std::abs(minutes);
  std::snprintf(text, sizeof text, "UTC%c%02d:%02d", minutes < 0 ? '-' : '+',
                size / 60, size % 60);
  return text;
}

std::string ZoneName() {
  // The report runs no other thread, so no setenv races this read.
  // NOLINTNEXTLINE(concurrency-mt-unsafe)
  if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
    std::string name = tz;
    if (name[0] == ':') name.erase(0, 1);
    const size_t zoneinfo = name.find("zoneinfo/");
    if (zoneinfo != std::string::npos) name.erase(0, zoneinfo + 9);
    return name;
  }
  std::error_code error;
  const std::filesystem::path link =
      std::filesystem::read_symlink("/etc/localtime", error);
  if (!error) {
    const std::string path = link.string();
    const size_t zoneinfo = path.find("zoneinfo/");
    if (zoneinfo != std::string::npos) return path.substr(zoneinfo + 9);
  }
  std::ifstream file("/etc/timezone");
  std::string name;
  std::getline(file, name);
  return name;
}

std::string ZoneText(double from_ms, double to_ms) {
  const std::optional<int> from = UtcOffsetAt(from_ms);
  const std::optional<int> to = UtcOffsetAt(to_ms);
  if (!from) return "";
  std::string text = OffsetText(*from);
  if (to && *to != *from) text += " to " + OffsetText(*to);
  const std::string name = ZoneName();
  if (!name.empty()) text += ", " + name;
  return text;
}

}  // namespace bench::report
