// The bench config: the devices to make, the settings each receives, its
// port and, for an emulated port, the emulator's profile.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "tools/sensor-bench/shared/usage_error.h"

namespace bench {

// A sensor whose answers fit more than one version and did not tell which:
// scan writes it so, and neither check nor run takes it until a scan with
// the room's reference reading settles it.
struct Unsettled {
  std::vector<int> candidates;  // the versions that fit, in scan's order
  std::string settle;           // the command line that settles it
  std::string why;              // why its answers cannot tell them apart
};

struct DeviceEntry {
  unsigned int data_id = 0;
  Json::Value settings{Json::objectValue};  // what InitSetting receives
  std::string port;      // a serial device, "emulated" or "emulated:NAME"
  Json::Value emulator;  // the emulated sensor's profile
  Json::Value host;      // the host's tables
  std::optional<Unsettled> unsettled;
  // What scan found of the sensor, kept for the acceptance record (the
  // trace and the report carry it); nothing the run acts on. Members:
  // kCommissioningMembers.
  Json::Value commissioning;
};

// The members of "commissioning", each with the kind of value it holds.
enum class CommissioningKind { kText, kNumber, kFlag, kPair };
struct CommissioningMember {
  const char* name;
  CommissioningKind kind;
};
// "scanned": the local time of the scan; "answer_ms": the slowest answer
// of its probes; "version_note": what scan said of the version it took;
// "reference", "reading", "deviation": {"temperature", "humidity"}, the
// room's reference, the sensor's reading and the difference;
// "beyond_tolerance": the deviation exceeds the stated tolerance.
inline constexpr CommissioningMember kCommissioningMembers[] = {
    {"scanned", CommissioningKind::kText},
    {"answer_ms", CommissioningKind::kNumber},
    {"version_note", CommissioningKind::kText},
    {"reference", CommissioningKind::kPair},
    {"reading", CommissioningKind::kPair},
    {"deviation", CommissioningKind::kPair},
    {"beyond_tolerance", CommissioningKind::kFlag},
};

// "versions 2 and 7" of an unsettled entry.
std::string CandidatesText(const Unsettled& unsettled);

constexpr const char* kEmulatedPort = "emulated";
// "emulated:NAME": an emulated sensor on the emulated bus NAME, shared by
// every entry that names it.
constexpr const char* kEmulatedBusPrefix = "emulated:";

struct BenchConfig {
  std::vector<DeviceEntry> devices;
};

// The entry as a config file gives it (the members it has).
Json::Value EntryJson(const DeviceEntry& entry);

// Reads and checks the config file. Throws UsageError (usage_error.h) for a
// file that cannot be read, is not strict JSON, or whose shape is wrong.
BenchConfig LoadConfig(const std::string& path);

// Why run refuses `config`: the entries whose version is unsettled, by
// data id with their candidates; empty when there is none.
std::string UnsettledRefusal(const BenchConfig& config);

}  // namespace bench
