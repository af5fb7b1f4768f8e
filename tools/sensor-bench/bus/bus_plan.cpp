/*
 * Turns a run's device list into line plans, and derives from those plans the emulated-line count
 * and the list of lines to watch. PlanBuses walks the devices once, checking link keys first, then
 * placing each device by its port: no port, a private emulated line, or a line shared through
 * LineKey. Plans hold the callers' device pointers without owning them, so the devices must
 * outlive the plans.
 */
#include "tools/sensor-bench/bus/bus_plan.h"

#include <filesystem>
#include <map>

#include "host/stand_in/host_private.h"
#include "tools/sensor-bench/line/modbus_tcp_framing.h"
#include "tools/sensor-bench/shared/settings_view.h"
#include "tools/sensor-bench/shared/usage_error.h"

namespace bench {

namespace {

// A simulated sensor, as the plug-in reads appSetting.sim: it polls nothing
// and publishes a fixed reading on each RefreshStatus.
bool SimulatedSensor(const DeviceEntry& entry) {
  return Simulated(entry.settings);
}

bool StartsWith(const std::string& text, const char* prefix) {
  // Searching backwards from position 0 can match only at the start, so the rest of the text is
  // never scanned.
  return text.rfind(prefix, 0) == 0;
}

// The host reads only the keys it knows; a key it does not know is a
// setting the user believes in and the run would ignore.
void RefuseUnknownLinkKeys(const BenchDevice& device) {
  const Json::Value& settings = device.entry().settings;
  // A missing or non-object link passes here; only keys that are present are judged.
  if (!settings.isObject() || !settings["link"].isObject()) return;
  for (const std::string& key : settings["link"].getMemberNames()) {
    bool known = false;
    std::string keys;
    // The loop runs to the end even after a match, because it also builds the key list for the
    // error text.
    for (size_t i = 0; i < standin::kLinkKeyCount; ++i) {
      known = known || key == standin::kLinkKeys[i];
      keys += (i > 0 ? ", " : "") + std::string(standin::kLinkKeys[i]);
    }
    if (!known) {
      throw UsageError("dev " + std::to_string(device.id()) + ": link key \"" +
                       key + "\" is unknown (the link keys are " + keys + ")");
    }
  }
}

}  // namespace

std::string LineKey(const std::string& port) {
  // These names are no file paths: normalising one as a path would fold the two slashes of "://"
  // into one.
  if (StartsWith(port, kEmulatedBusPrefix) || port.find("://") != port.npos) {
    return port;
  }
  // With an error code the lookup does not throw; a path that cannot be resolved is keyed by its
  // configured spelling.
  std::error_code error;
  const std::filesystem::path real =
      std::filesystem::weakly_canonical(port, error);
  return error ? port : real.string();
}

std::string LinkDifference(const standin::LinkSettings& a,
                           const standin::LinkSettings& b) {
  if (a.baud != b.baud) {
    return "baud " + std::to_string(a.baud) + " and " + std::to_string(b.baud);
  }
  if (a.parity != b.parity) {
    return std::string("parity ") + a.parity + " and " + b.parity;
  }
  if (a.stop_bits != b.stop_bits) {
    return "stop_bits " + std::to_string(a.stop_bits) + " and " +
           std::to_string(b.stop_bits);
  }
  return "";
}

std::vector<BusPlan> PlanBuses(const std::vector<BenchDevice*>& devices,
                               std::vector<BenchDevice*>& unplaced) {
  std::vector<BusPlan> plans;
  std::map<std::string, size_t> by_key;
  for (BenchDevice* device : devices) {
    // Comes before the port is looked at, so a bad key also stops a run for a device without a
    // port.
    RefuseUnknownLinkKeys(*device);
    const std::string& port = device->entry().port;
    if (port.empty()) {
      if (SimulatedSensor(device->entry())) {
        plans.push_back({BusPlan::Kind::kNone, "", {device}});
      } else {
        unplaced.push_back(device);
      }
      continue;
    }
    // Skips by_key, so two such entries get two plans instead of sharing one.
    if (port == kEmulatedPort) {
      plans.push_back({BusPlan::Kind::kEmulated, port, {device}});
      continue;
    }
    // The map holds an index, which stays valid as the vector grows. For ports A, "emulated", A,
    // the third entry finds index 0 and joins the first plan.
    const auto [found, added] = by_key.emplace(LineKey(port), plans.size());
    if (added) {
      plans.push_back({StartsWith(port, kEmulatedBusPrefix)
                           ? BusPlan::Kind::kEmulated
                           : BusPlan::Kind::kPort,
                       port,
                       {device}});
      continue;
    }
    BusPlan& plan = plans[found->second];
    // Comparing with the first device is enough: all those already in the plan matched it.
    BenchDevice& first = *plan.devices.front();
    const std::string difference =
        LinkDifference(first.host().link, device->host().link);
    if (!difference.empty()) {
      throw UsageError("dev " + std::to_string(first.id()) + " and dev " +
                       std::to_string(device->id()) + " share " + port +
                       " but their link settings differ: " + difference);
    }
    plan.devices.push_back(device);
  }
  return plans;
}

size_t EmulatedLines(const std::vector<BusPlan>& plans) {
  size_t lines = 0;
  for (const BusPlan& plan : plans) {
    if (plan.kind == BusPlan::Kind::kEmulated) ++lines;
  }
  return lines;
}

std::vector<LineHealth::Watched> WatchedLines(
    const std::vector<BusPlan>& plans) {
  std::vector<LineHealth::Watched> lines;
  for (const BusPlan& plan : plans) {
    // A gateway's network side has no baud rate or parity to be wrong.
    if (plan.kind == BusPlan::Kind::kNone ||
        ModbusTcpFraming::Names(plan.name)) {
      continue;
    }
    LineHealth::Watched line{plan.name, {}};
    for (const BenchDevice* device : plan.devices) {
      line.devices.push_back(device->id());
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace bench
