#include "tools/sensor-bench/check/line_check.h"

#include <map>
#include <stdexcept>

#include "host/stand_in/link_settings.h"
#include "tools/sensor-bench/bus/bus_plan.h"
#include "tools/sensor-bench/bus/serial_port.h"
#include "tools/sensor-bench/bus/tcp_line.h"

namespace bench {

namespace {

struct OnLine {
  unsigned int dev;
  standin::LinkSettings link;
};

bool Emulated(const std::string& port) {
  return port == kEmulatedPort || port.rfind(kEmulatedBusPrefix, 0) == 0;
}

}  // namespace

std::vector<std::pair<unsigned int, std::string>> CheckLines(
    const BenchConfig& config) {
  std::vector<std::pair<unsigned int, std::string>> out;
  std::map<std::string, std::vector<OnLine>> lines;
  for (const DeviceEntry& entry : config.devices) {
    if (entry.port.empty()) continue;
    standin::LinkSettings link;
    try {
      link = standin::ReadLinkSettings(entry.settings["link"]);
    } catch (const std::invalid_argument&) {
      continue;  // the entry's own check names the bad value
    }
    if (!Emulated(entry.port) && !TcpLine::Names(entry.port) &&
        !SupportedBaud(link.baud)) {
      out.emplace_back(entry.data_id,
                       "link \"baud\" " + std::to_string(link.baud) +
                           " is not a rate the serial port can set (" +
                           SupportedBauds() + ")");
    }
    if (entry.port == kEmulatedPort) continue;  // a line of its own
    std::vector<OnLine>& line = lines[LineKey(entry.port)];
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
    line.push_back({entry.data_id, link});
  }
  return out;
}

}  // namespace bench
