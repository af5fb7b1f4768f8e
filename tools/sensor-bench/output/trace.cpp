/*
 * Turns run events, host calls, operation outcomes and config entries into JSON objects that all
 * leave through Write. Write hands each one to the sink when there is one, and otherwise appends
 * it to the file as a line of its own. The public methods check enabled() first, so a trace that
 * goes nowhere costs no JSON building. Host calls also pass a table that decides which are kept
 * and with which arguments.
 */
#include "tools/sensor-bench/output/trace.h"

#include <cerrno>
#include <cstdio>
#include <optional>

#include "device/record_bytes.h"
#include "tools/sensor-bench/shared/local_time.h"
#include "tools/sensor-bench/shared/strict_json.h"
#include "tools/sensor-bench/shared/usage_error.h"

namespace bench {

namespace {

constexpr int kFormat = 2;

// The host calls the trace shows, with the arguments it keeps of each.
struct TracedCall {
  const char* name;
  std::initializer_list<const char*> args;
  bool record;
};

// A call whose name is missing here leaves no line. `record` marks the calls whose bytes are
// decoded into a "record" object as well.
const TracedCall kTracedCalls[] = {
    {"SendSP", {"type", "len"}, true},
    {"SaveDeviceHistory", {"len"}, true},
    {"Reset", {}, false},
    {"RefreshStatus", {}, false},
    {"modbus_read_registers", {"start", "count"}, false},
    {"modbus_read_input_registers", {"start", "count"}, false},
    {"CheckThreshold", {"id", "name", "value"}, false},
    {"CheckThresholdBool", {"level", "texts", "condition"}, false},
    {"CheckAOReport", {"id", "value"}, false},
    {"DoBatchCheckThreshold", {"count"}, false},
    {"InitSetting", {}, false},
};

// The trace line of a host call, or null for a call the trace leaves out.
Json::Value HostCallLine(unsigned int dev, const standin::HostCall& call) {
  for (const TracedCall& traced : kTracedCalls) {
    if (call.name != traced.name) continue;
    Json::Value line;
    line["dev"] = dev;
    line["call"] = call.name;
    for (const char* arg : traced.args) line[arg] = call.args[arg];
    if (traced.record) line["record"] = RecordJson(call.bytes);
    return line;
  }
  return Json::Value();
}

}  // namespace

// Written digit by digit: every published reading of a run shows one.
std::string RecordTimeText(const PackedTime& time) {
  std::string text = "0000-00-00 00:00:00";
  // Writes digits right to left, ending just before index `end`, and keeps leading zeros: put(7,
  // 3, 2) sets index 6 to '3' and index 5 to '0', giving "03".
  const auto put = [&text](size_t end, unsigned value, int digits) {
    for (int i = 1; i <= digits; ++i, value /= 10) {
      text[end - i] = static_cast<char>('0' + value % 10);
    }
  };
  // The template has room for four year digits and two for each other part; a month of 123 would
  // lose its first digit and show as 23. Such values take the slower path, which widens the text
  // instead.
  if (time.year > 9999 || time.month > 99 || time.day > 99 || time.hour > 99 ||
      time.minute > 99 || time.second > 99) {
    char wide[40];
    std::snprintf(wide, sizeof wide, "%04u-%02u-%02u %02u:%02u:%02u",
                  unsigned{time.year}, unsigned{time.month}, unsigned{time.day},
                  unsigned{time.hour}, unsigned{time.minute},
                  unsigned{time.second});
    return wide;
  }
  put(4, time.year, 4);
  put(7, time.month, 2);
  put(10, time.day, 2);
  put(13, time.hour, 2);
  put(16, time.minute, 2);
  put(19, time.second, 2);
  return text;
}

Json::Value RecordJson(const std::string& bytes) {
  const std::optional<GeneralTempHumid_Data_t> record = RecordFromBytes(bytes);
  // Bytes that do not decode to a record give a null value, so the host call's line is still
  // written, with "record" null.
  if (!record) return Json::Value();
  Json::Value out;
  out["data_id"] = record->data_id;
  const float temperature = record->temperature;
  const float humidity = record->humidity;
  // Widening keeps the float's exact value, so a reading of 25.1 is stored as about 25.1000004.
  out["temperature"] = static_cast<double>(temperature);
  out["humidity"] = static_cast<double>(humidity);
  out["update_time"] = RecordTimeText(record->update_time);
  return out;
}

Trace::Trace(const std::string& path, OutputHealth& health)
    : path_(path), health_(&health) {
  if (path.empty()) return;
  // Cleared so that an error number left by an earlier call cannot pass for the reason this open
  // failed.
  errno = 0;
  out_.open(path);
  if (!out_) throw UsageError(WithReason("cannot write trace " + path));
  Json::Value header;
  header["trace"] = "sensor-bench";
  header["format"] = kFormat;
  Write(header);
}

// Leaves health_ null and the file closed, which is sound because Write returns at the sink before
// it uses either. The sink gets no header line.
Trace::Trace(std::function<void(const Json::Value&)> sink)
    : sink_(std::move(sink)) {}

void Trace::Write(const Json::Value& line) {
  if (sink_) {
    sink_(line);
    return;
  }
  // A failed stream stays failed, so this check drops every later line and health_ hears of the
  // failure once. health_ is set whenever the file is open, since only the constructor that takes
  // a path opens it.
  if (!out_.is_open() || !out_.good()) return;
  errno = 0;
  out_ << JsonLine(line) << '\n';
  // Without the flush a full disk could go unnoticed until the buffer was next written, well after
  // the line that failed.
  out_.flush();
  if (!out_) health_->Failed("trace " + path_, WriteError());
}

void Trace::Config(unsigned int dev, const Json::Value& entry) {
  if (!enabled()) return;
  Json::Value line;
  line["dev"] = dev;
  line["config"] = entry;
  Write(line);
}

void Trace::OnEvent(const RunEvent& event) {
  if (!enabled() || event.kind == EventKind::kNote) return;
  // The event's own fields go in first, so the keys set below win where names collide.
  Json::Value line = event.fields;
  if (event.bus.empty()) {
    line["dev"] = event.devices.empty() ? 0 : event.devices.front();
  } else {
    line["bus"] = event.bus;
    Json::Value& devices = line["devs"];
    // Made an array before the loop, so that a line without devices shows [] and not null.
    devices = Json::Value(Json::arrayValue);
    for (const unsigned int dev : event.devices) devices.append(dev);
  }
  line["event"] = EventName(event);
  // Round 0 stands for no round and is left out.
  if (event.round > 0) line["round"] = event.round;
  if (event.temperature) line["temperature"] = *event.temperature;
  if (event.humidity) line["humidity"] = *event.humidity;
  line["t"] = static_cast<Json::Int64>(event.t.count());
  line["time"] = LocalTimeText(event.wall, 3);
  Write(line);
}

void Trace::HostCall(unsigned int dev, const standin::HostCall& call) {
  if (!enabled()) return;  // no line is built for no file
  const Json::Value line = HostCallLine(dev, call);
  if (!line.isNull()) Write(line);
}

void Trace::OpLine(unsigned int dev, const std::string& op, const char* outcome,
                   const Json::Value& value) {
  if (!enabled()) return;
  Json::Value line;
  line["dev"] = dev;
  line["op"] = op;
  line[outcome] = value;
  Write(line);
}

void Trace::OpResult(unsigned int dev, const std::string& op,
                     const Json::Value& result) {
  OpLine(dev, op, "result", result);
}

void Trace::OpError(unsigned int dev, const std::string& op,
                    const std::string& error) {
  OpLine(dev, op, "error", error);
}

}  // namespace bench
