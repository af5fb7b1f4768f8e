/*
 * Drives devices from a script of JSON lines, one operation a line, in script order on the calling
 * thread. Replay skips blank lines and parses the others. RunLine then sleeps, or finds the device
 * by its data id and the operation in a table. The operation checks its own members before it
 * touches the device. A line that fails a check ends the replay with its position in the message,
 * and what earlier lines did to the devices stays done.
 */
#include "tools/sensor-bench/run/script_replay.h"

#include <cctype>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/sp_modbus.h"
#include "host/stand_in/host_tables.h"
#include "tools/sensor-bench/shared/bounded_lines.h"
#include "tools/sensor-bench/shared/hex.h"
#include "tools/sensor-bench/shared/strict_json.h"
#include "tools/sensor-bench/shared/usage_error.h"

namespace bench {

namespace {

// A line that cannot be run as written.
class BadLine : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A missing key and an explicit null are both refused, since the const lookup yields null for
// either. `line` must already be known to be an object, which RunLine checks first. The reference
// points into `line` and lives no longer than it.
const Json::Value& Member(const Json::Value& line, const char* key) {
  const Json::Value& value = line[key];
  if (value.isNull()) throw BadLine(std::string("needs \"") + key + "\"");
  return value;
}

std::string StringMember(const Json::Value& line, const char* key) {
  const Json::Value& value = Member(line, key);
  if (!value.isString()) {
    throw BadLine(std::string("\"") + key + "\" must be a string");
  }
  return value.asString();
}

// The bytes of a "process" or "LoadFromCache" line: "hex" or "text".
std::string Payload(const Json::Value& line) {
  // "hex" wins when a line has both. A "hex" that is not a string is refused by StringMember as a
  // BadLine, which the handler below lets through.
  if (line.isMember("hex")) {
    try {
      return BytesFromHex(StringMember(line, "hex"));
    } catch (const std::invalid_argument& e) {
      throw BadLine(e.what());
    }
  }
  if (line.isMember("text")) return StringMember(line, "text");
  throw BadLine("needs \"hex\" or \"text\"");
}

std::vector<uint16_t> Registers(const Json::Value& line) {
  const Json::Value& values = Member(line, "values");
  if (!values.isArray() || values.size() > SPModbus::kMaxRegisters) {
    throw BadLine("\"values\" must be a list of at most " +
                  std::to_string(SPModbus::kMaxRegisters) + " registers");
  }
  std::vector<uint16_t> registers;
  for (const Json::Value& value : values) {
    // The range is checked before the cast, which would otherwise wrap 65536 to register value 0.
    // An empty list is accepted and gives no registers.
    if (!value.isUInt() || value.asUInt() > 0xFFFF) {
      throw BadLine("register values are 0 to 65535");
    }
    registers.push_back(static_cast<uint16_t>(value.asUInt()));
  }
  return registers;
}

using Operation = void (*)(BenchDevice&, const Json::Value&);

void DoRefreshStatus(BenchDevice& device, const Json::Value&) {
  device.Run("RefreshStatus",
             [&] { return Json::Value(device.device().RefreshStatus()); });
}

void DoProcess(BenchDevice& device, const Json::Value& line) {
  std::string bytes = Payload(line);
  // The lambda borrows `bytes`, a local and writable copy, so it must not be called after this
  // function returns.
  device.Run("process", [&] {
    return Json::Value(
        device.device().process(reinterpret_cast<unsigned char*>(bytes.data()),
                                static_cast<unsigned int>(bytes.size())));
  });
}

void DoRegisters(BenchDevice& device, const Json::Value& line) {
  const std::vector<uint16_t> registers = Registers(line);
  // Whether a device takes registers is found from its type at run time, after the values were
  // checked, so malformed values are reported first.
  auto* modbus = dynamic_cast<SPModbus*>(&device.device());
  if (modbus == nullptr) throw BadLine("the device has no Modbus layer");
  device.Run("process_payload", [&] {
    return Json::Value(
        modbus->deliver_registers(SPModbus::HOLDING_REGISTERS, registers.data(),
                                  static_cast<unsigned int>(registers.size())));
  });
}

void DoGetValue(BenchDevice& device, const Json::Value& line) {
  const std::string name = StringMember(line, "name");
  device.Run("Get_Value", [&] {
    return Json::Value(static_cast<double>(device.device().Get_Value(0, name)));
  });
}

void DoLoadFromCache(BenchDevice& device, const Json::Value& line) {
  const std::string bytes = Payload(line);
  device.Run("LoadFromCache",
             [&] { return Json::Value(device.device().LoadFromCache(bytes)); });
}

void DoHost(BenchDevice& device, const Json::Value& line) {
  Json::Value tables(Json::objectValue);
  // Copies just the tables the line names, so "op" and "dev" are not passed on with them. A line
  // naming none hands over an empty object.
  for (const char* key : {"alarm_level", "alarm_limit", "ao_settings"}) {
    if (line.isMember(key)) tables[key] = line[key];
  }
  try {
    standin::ApplyHostTables(device.device(), tables);
  } catch (const std::invalid_argument& e) {
    throw BadLine(e.what());
  }
}

struct OperationRow {
  const char* name;
  Operation run;
};

// Names match exactly, case included. "sleep" has no row because it needs no device.
const OperationRow kOperations[] = {
    {"RefreshStatus", DoRefreshStatus}, {"process", DoProcess},
    {"registers", DoRegisters},         {"Get_Value", DoGetValue},
    {"LoadFromCache", DoLoadFromCache}, {"host", DoHost},
};

void RunLine(const Json::Value& line,
             std::map<unsigned int, BenchDevice*>& devices) {
  if (!line.isObject()) throw BadLine("must be a JSON object");
  const std::string op = StringMember(line, "op");
  if (op == "sleep") {
    const Json::Value& seconds = Member(line, "seconds");
    // The type test comes first because asDouble throws its own error on a string, which Replay
    // would not turn into a message with the line's position. A value of 0.25 waits 250 ms,
    // blocking the caller.
    if (!seconds.isNumeric() || seconds.asDouble() < 0 ||
        seconds.asDouble() > 3600) {
      throw BadLine("\"seconds\" must be 0 to 3600");
    }
    std::this_thread::sleep_for(
        std::chrono::duration<double>(seconds.asDouble()));
    return;
  }
  const Json::Value& dev = Member(line, "dev");
  if (!dev.isUInt()) throw BadLine("\"dev\" must be a data id");
  const auto device = devices.find(dev.asUInt());
  if (device == devices.end()) {
    throw BadLine("no running device with data id " + dev.asString());
  }
  for (const OperationRow& row : kOperations) {
    if (op == row.name) {
      // The map's pointer is used unchecked, so a device listed there must not be null.
      row.run(*device->second, line);
      return;
    }
  }
  throw BadLine("unknown op \"" + op + "\"");
}

}  // namespace

void Replay(std::istream& script,
            std::map<unsigned int, BenchDevice*>& devices) {
  std::string text;
  BoundedLines lines(script, "script");
  while (lines.Next(text)) {
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    const std::string where = lines.Where();
    try {
      // BadLine carries no position, so it is added below. ParseStrictJson gets `where` for its
      // own messages, and exceptions of other types leave unchanged.
      RunLine(ParseStrictJson(text, where), devices);
    } catch (const BadLine& e) {
      throw UsageError(where + ": " + e.what());
    }
  }
}

}  // namespace bench
