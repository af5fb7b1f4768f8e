/*
 * Compares the config's entries with each other, line by line. CheckLines walks the entries once,
 * reading each link and holding it against the entries already gathered under the same line key. A
 * second pass hands the sensor versions of each timed line to LineLoad, which adds up the wire
 * time of one round and words a warning when it takes too much of the interval. Findings come back
 * as text under a data id.
 */
#include "tools/sensor-bench/check/line_check.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "device/acquisition/sensor_versions.h"
#include "host/stand_in/link_settings.h"
#include "tools/sensor-bench/bus/bus_plan.h"
#include "tools/sensor-bench/bus/serial_port.h"
#include "tools/sensor-bench/bus/tcp_line.h"
#include "tools/sensor-bench/shared/settings_view.h"

namespace bench {

namespace {

struct OnLine {
  unsigned int dev;
  standin::LinkSettings link;
  int version;
};

bool Emulated(const std::string& port) {
  return port == kEmulatedPort || port.rfind(kEmulatedBusPrefix, 0) == 0;
}

// A line whose bytes take time: a serial port, or a serial server carrying
// the line's RTU frames. An emulated line has no character time, a Modbus
// TCP gateway's network side no silences.
bool Timed(const std::string& port) {
  return !Emulated(port) && port.rfind("modbus-tcp://", 0) != 0;
}

// A read request is 8 bytes, its answer 5 and two per register; the
// text-line sensor's record of two lines about 21 bytes.
constexpr size_t kRequestBytes = 8;
constexpr size_t kTextRecordBytes = 21;

// The wire time of one poll of one sensor: a single transaction for a text-line sensor, else one
// per register read. An answer of 2 registers counts as 5 + 2 * 2 = 9 bytes.
std::chrono::microseconds RoundWireTime(int version,
                                        const standin::LinkSettings& link) {
  const acquisition::SensorVersion& row = acquisition::SensorVersionOf(version);
  if (row.text_lines) {
    return link.TransactionWireTime(kRequestBytes, kTextRecordBytes);
  }
  std::chrono::microseconds total{0};
  for (const acquisition::ReadRequest& request :
       {row.request, row.second_request}) {
    // An empty slot is no read; a version with both slots empty adds nothing to the line's load.
    if (request.kind == acquisition::Request::kNone) continue;
    total += link.TransactionWireTime(
        kRequestBytes, 5 + 2 * static_cast<size_t>(request.count));
  }
  return total;
}

// 1000 as "1,000".
std::string Grouped(long long n) {
  std::string digits = std::to_string(n);
  // Works from the right, so that an insertion leaves the positions still to come unchanged:
  // 1234567 gets a comma at 4, then at 1. Stopping at 0 keeps 100 from becoming ",100".
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<size_t>(at), ",");
  }
  return digits;
}

}  // namespace

std::string LineLoad(const std::vector<int>& versions,
                     const standin::LinkSettings& link, double interval_s) {
  std::chrono::microseconds need{0};
  for (const int version : versions) need += RoundWireTime(version, link);
  const double need_s = std::chrono::duration<double>(need).count();
  // With an interval of 1 s, 499 ms stays silent and 500 ms is reported.
  if (interval_s <= 0 || need_s < interval_s / 2) return "";
  const std::string who = std::to_string(versions.size()) + " sensor" +
                          (versions.size() == 1 ? "" : "s") + " at " +
                          std::to_string(link.baud) + " baud need ";
  char text[32];
  // A need equal to the interval still fits and gets the wording in ms below.
  if (need_s > interval_s) {
    std::snprintf(text, sizeof text, "%.1f s", need_s);
    return who + text + ": rounds will slip";
  }
  return who + Grouped(std::llround(need_s * 1000)) + " ms of each " +
         Grouped(std::llround(interval_s * 1000)) + " ms";
}

std::vector<std::pair<unsigned int, std::string>> CheckLines(
    const BenchConfig& config, double interval_s) {
  std::vector<std::pair<unsigned int, std::string>> out;
  std::map<std::string, std::vector<OnLine>> lines;
  std::map<std::string, std::string> timed;  // lines whose bytes take time
  for (const DeviceEntry& entry : config.devices) {
    if (entry.port.empty()) continue;
    standin::LinkSettings link;
    try {
      link = standin::ReadLinkSettings(entry.settings["link"]);
    } catch (const std::invalid_argument&) {
      // The entry is then left off its line altogether: it is neither compared with the others nor
      // counted in the load.
      continue;  // the entry's own check names the bad value
    }
    if (!Emulated(entry.port) && !TcpLine::Names(entry.port) &&
        !SupportedBaud(link.baud)) {
      out.emplace_back(entry.data_id,
                       "link \"baud\" " + std::to_string(link.baud) +
                           " is not a rate the serial port can set (" +
                           SupportedBauds() + ")");
    }
    // These entries all carry the same port text, so grouping them by it would compare devices
    // that share nothing.
    if (entry.port == kEmulatedPort) continue;  // a line of its own
    std::vector<OnLine>& line = lines[LineKey(entry.port)];
    // Every earlier entry is compared, not just the first, so one entry may get several warnings;
    // each goes to the later entry and names the earlier.
    for (const OnLine& other : line) {
      const std::string difference = LinkDifference(other.link, link);
      if (!difference.empty()) {
        out.emplace_back(entry.data_id,
                         "shares " + entry.port + " with dev " +
                             std::to_string(other.dev) +
                             " but its link settings differ: " + difference +
                             " (run refuses the config)");
      }
      if (other.link.slave == link.slave) {
        out.emplace_back(entry.data_id,
                         "slave " + std::to_string(link.slave) + " on " +
                             entry.port + " is dev " +
                             std::to_string(other.dev) +
                             "'s too: both would read one sensor's answers");
      }
    }
    // Added even after a warning, so that later entries are compared with this one too and its
    // polls count in the load.
    line.push_back({entry.data_id, link, SensorVersion(entry.settings)});
    if (Timed(entry.port)) timed[LineKey(entry.port)] = entry.port;
  }
  for (const auto& [key, port] : timed) {
    // Never empty: a key enters timed only after its entry was added to the line, so front() below
    // is valid.
    const std::vector<OnLine>& line = lines[key];
    std::vector<int> versions;
    versions.reserve(line.size());
    for (const OnLine& device : line) versions.push_back(device.version);
    // The first device's link stands for the whole line; links that differ from it were warned
    // about above.
    const std::string load = LineLoad(versions, line.front().link, interval_s);
    if (!load.empty()) {
      out.emplace_back(line.front().dev, "line " + port + ": " + load);
    }
  }
  return out;
}

}  // namespace bench
