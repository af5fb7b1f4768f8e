#include "tools/sensor-bench/check/line_check.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <stdexcept>

#include "host/stand_in/link_settings.h"
#include "tools/sensor-bench/bus/bus_plan.h"
#include "tools/sensor-bench/line/serial_port.h"
#include "tools/sensor-bench/line/tcp_line.h"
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

// Another entry of the line at the same slave address: on a real line both
// read one sensor's answers; an emulated bus cannot hold them at all.
void CompareWithLine(const DeviceEntry& entry,
                     const standin::LinkSettings& link, const SharedLine& line,
                     LineFindings& out) {
  for (const OnLine& other : line.devices) {
    const std::string difference = LinkDifference(other.link, link);
    if (!difference.empty()) {
      out.warnings.emplace_back(
          entry.data_id, "shares " + entry.port + " with dev " +
                             std::to_string(other.dev) +
                             " but its link settings differ: " + difference +
                             " (run refuses the config)");
    }
    if (other.link.slave != link.slave) continue;
    if (line.emulated) {
      out.failures.push_back("run fails line " + entry.port + ": " +
                             sensor_sim::TwoSensorsAtAddress(link.slave) +
                             " (dev " + std::to_string(other.dev) +
                             " and dev " + std::to_string(entry.data_id) + ")");
    } else {
      out.warnings.emplace_back(
          entry.data_id, "slave " + std::to_string(link.slave) + " on " +
                             entry.port + " is dev " +
                             std::to_string(other.dev) +
                             "'s too: both would read one sensor's answers");
    }
  }
}

}  // namespace

LineFindings CheckLines(const BenchConfig& config, double interval_s) {
  LineFindings out;
  std::vector<SharedLine> lines;
  std::map<std::string, size_t> by_key;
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
      out.warnings.emplace_back(entry.data_id,
                                "link \"baud\" " + std::to_string(link.baud) +
                                    " is not a rate the serial port can set (" +
                                    SupportedBauds() + ")");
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
      CompareWithLine(entry, link, *line, out);
    }
    line->paced = line->paced || (line->emulated && Paced(entry));
    line->devices.push_back(
        {entry.data_id, link, SensorVersion(entry.settings)});
  }
  for (const SharedLine& line : lines) {
    out.budgets.emplace_back(line.devices.front().dev,
                             BudgetOf(line, interval_s));
  }
  return out;
}

}  // namespace bench
