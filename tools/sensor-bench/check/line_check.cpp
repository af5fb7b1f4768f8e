#include "tools/sensor-bench/check/line_check.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/stand_in/link_settings.h"
#include "tools/sensor-bench/bus/bus_plan.h"
#include "tools/sensor-bench/line/serial_port.h"
#include "tools/sensor-bench/line/tcp_line.h"
#include "tools/sensor-bench/shared/first_few.h"
#include "tools/sensor-bench/shared/settings_view.h"
#include "tools/sensor-sim/emulated_bus.h"
#include "tools/sensor-sim/profile.h"

namespace bench {

namespace {

struct OnLine {
  unsigned int dev;
  standin::LinkSettings link;
  int version;
};

struct SharedLine {
  std::string name;
  bool emulated = false;
  bool paced = false;  // any of its emulated sensors paced: the whole line
  std::vector<OnLine> devices;
};

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

bool Emulated(const std::string& port) {
  return port == kEmulatedPort || StartsWith(port, kEmulatedBusPrefix);
}

// Whether the entry's emulated sensor makes its line take a real line's
// time. A profile that does not read is the entry's own check's to name.
bool Paced(const DeviceEntry& entry) {
  try {
    return sensor_sim::ReadProfile(entry.emulator).paced;
  } catch (const std::invalid_argument&) {
    return false;
  }
}

LineBudget BudgetOf(const SharedLine& line, double interval_s) {
  const standin::LinkSettings& link = line.devices.front().link;
  LineBudget budget;
  budget.name = line.name;
  budget.sensors = line.devices.size();
  budget.baud = link.baud;
  budget.paced = line.paced;
  budget.interval = std::chrono::microseconds(std::llround(interval_s * 1e6));
  // The bytes of an emulated line take no time unless it is paced; a
  // Modbus TCP gateway's network side has no silences, and its serial side
  // is not known here.
  if (line.emulated && !line.paced) {
    budget.wire = LineBudget::Wire::kNone;
  } else if (StartsWith(line.name, "modbus-tcp://")) {
    budget.wire = LineBudget::Wire::kGateway;
  }
  for (const OnLine& device : line.devices) {
    if (budget.wire == LineBudget::Wire::kTimed) {
      budget.wire_time += RoundWireTime(device.version, link);
    }
    budget.timeout = std::max(budget.timeout, device.link.AnswerTimeout());
  }
  return budget;
}

// The devices of the line whose link settings differ from its first
// device's, one finding for each difference: run refuses them all.
void CompareLinks(const std::string& port, const SharedLine& line,
                  LineFindings& out) {
  const OnLine& first = line.devices.front();
  std::vector<std::pair<std::string, std::vector<unsigned int>>> differences;
  for (const OnLine& device : line.devices) {
    const std::string difference = LinkDifference(first.link, device.link);
    if (difference.empty()) continue;
    auto same =
        std::find_if(differences.begin(), differences.end(),
                     [&](const auto& d) { return d.first == difference; });
    if (same == differences.end()) {
      same = differences.insert(differences.end(), {difference, {}});
    }
    same->second.push_back(device.dev);
  }
  for (const auto& [difference, devs] : differences) {
    out.warnings.emplace_back(
        devs.front(), "shares " + port + " with dev " +
                          std::to_string(first.dev) +
                          " but its link settings differ: " + difference +
                          " (run refuses the config)" + AlsoDevices(devs, 1));
  }
}

// The devices of the line at one slave address, one finding for each
// address: on a real line they all read one sensor's answers; an emulated
// bus cannot hold them at all.
void CompareAddresses(const std::string& port, const SharedLine& line,
                      LineFindings& out) {
  std::map<int, std::vector<unsigned int>> at_address;
  std::vector<int> order;  // the addresses as the config first has them
  for (const OnLine& device : line.devices) {
    std::vector<unsigned int>& devs = at_address[device.link.slave];
    if (devs.empty()) order.push_back(device.link.slave);
    devs.push_back(device.dev);
  }
  for (const int slave : order) {
    const std::vector<unsigned int>& devs = at_address[slave];
    if (devs.size() < 2) continue;
    const std::string first = std::to_string(devs[0]);
    if (line.emulated) {
      out.failures.push_back("run fails line " + port + ": " +
                             sensor_sim::TwoSensorsAtAddress(slave) + " (dev " +
                             first + " and dev " + std::to_string(devs[1]) +
                             ")" + AlsoDevices(devs, 2));
    } else {
      out.warnings.emplace_back(
          devs[1],
          "slave " + std::to_string(slave) + " on " + port + " is dev " +
              first + "'s too: " + (devs.size() == 2 ? "both" : "all") +
              " would read one sensor's answers" + AlsoDevices(devs, 2));
    }
  }
}

}  // namespace

LineFindings CheckLines(const BenchConfig& config, double interval_s) {
  LineFindings out;
  std::vector<SharedLine> lines;
  std::map<std::string, size_t> by_key;
  std::map<int, std::vector<unsigned int>> unsupported;  // devices by baud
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
      unsupported[link.baud].push_back(entry.data_id);
    }
    SharedLine* line = nullptr;
    if (entry.port == kEmulatedPort) {
      // A line of its own, named by its device.
      lines.push_back(
          {entry.port + " (dev " + std::to_string(entry.data_id) + ")",
           true,
           false,
           {}});
      line = &lines.back();
    } else {
      const auto [found, added] =
          by_key.emplace(LineKey(entry.port), lines.size());
      if (added) lines.push_back({entry.port, Emulated(entry.port), false, {}});
      line = &lines[found->second];
    }
    line->paced = line->paced || (line->emulated && Paced(entry));
    line->devices.push_back(
        {entry.data_id, link, SensorVersion(entry.settings)});
  }
  for (const auto& [baud, devs] : unsupported) {
    out.warnings.emplace_back(
        devs.front(), "link \"baud\" " + std::to_string(baud) +
                          " is not a rate the serial port can set (" +
                          SupportedBauds() + ")" + AlsoDevices(devs, 1));
  }
  for (const SharedLine& line : lines) {
    CompareLinks(line.name, line, out);
    CompareAddresses(line.name, line, out);
    out.budgets.emplace_back(line.devices.front().dev,
                             BudgetOf(line, interval_s));
  }
  return out;
}

}  // namespace bench
