// `sensor-bench report`: the trace lines read into the model, one at a
// time: the devices' host calls and events, the lines' events, each dated
// by the input's times.
#include "tools/sensor-bench/report/model.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "tools/sensor-bench/report/model_parts.h"

namespace bench::report {

using model_parts::IsHumidity;
using model_parts::kNaN;

namespace {

// The time of a line's "time" or a record's "update_time": a local time
// the report can date; std::invalid_argument naming the member if not.
double StampOf(const Json::Value& member, const char* name) {
  // A missing member reads as null, so it fails the same way as a text that is no time.
  const std::optional<double> stamp =
      member.isString() ? StampMs(member.asString()) : std::nullopt;
  if (!stamp) {
    throw std::invalid_argument(std::string("\"") + name +
                                "\" must be a local time "
                                "\"YYYY-MM-DD hh:mm:ss\" from 1400 to 9999");
  }
  return *stamp;
}

// The number a text starts with ("30", "30.5"); NaN when none.
double NumberOf(const Json::Value& value) {
  if (value.isNumeric()) return value.asDouble();
  if (!value.isString()) return kNaN;
  const std::string text = value.asString();
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  // strtod also returns 0 when it reads nothing; the end pointer tells that from a real 0.
  return end == text.c_str() ? kNaN : number;
}

}  // namespace

// Creates the device at its first mention. Map references stay valid as entries are added, so a
// caller may keep one across further calls.
ModelBuilder::Device& ModelBuilder::Of(unsigned int dev) {
  Device& device = devices_[dev];
  device.report.dev = dev;
  return device;
}

double ModelBuilder::Now() const { return now_ ? *now_ : kNaN; }

// now_ follows the input even backwards, while latest_ only grows: after 5000 and then 3000, now_
// is 3000, and first_ and latest_ are both 5000.
void ModelBuilder::Seen(double t) {
  now_ = t;
  if (!first_) first_ = t;
  if (!latest_ || t > *latest_) latest_ = t;
}

void ModelBuilder::Add(const Json::Value& line, std::optional<double> time_ms) {
  // The trace's header says its format.
  if (line.isObject() && line.isMember("trace")) {
    if (line["format"].isInt()) format_ = line["format"].asInt();
    return;
  }
  // The clock moves before the line is handed on, because the handlers below date their marks with
  // Now().
  if (time_ms) Seen(*time_ms);
  // A trace dates each event (format 2); a capture's replay dates them all.
  if (!time_ms && line.isObject() && line.isMember("event") &&
      line.isMember("time")) {
    SeenEventTime(line);
  }
  // Must come before the check for "dev", which lines of a bus do not have.
  if (line.isObject() && line.isMember("bus")) {
    AddLineEvent(line);
    return;
  }
  if (!line.isObject() || !line["dev"].isUInt()) {
    throw std::invalid_argument("not a trace line: needs \"dev\", a data id");
  }
  Device& device = Of(line["dev"].asUInt());
  if (line.isMember("config")) {
    device.report.config = line["config"];
  } else if (line.isMember("op")) {
    AddOperation(device.report, line);
  } else if (line.isMember("event")) {
    AddEvent(device, line["event"].asString(), line);
  } else {
    AddHostCall(device, line, time_ms);
  }
}

void ModelBuilder::SeenEventTime(const Json::Value& line) {
  const double at = StampOf(line["time"], "time");
  Seen(at);
  if (line["t"].isNumeric()) {
    // "t" is in µs and the model in ms: 501200 at 21:57:38.501 puts the start 501.2 ms earlier, at
    // 21:57:37.9998. Each event gives its own estimate, and the earliest is kept.
    const double start = at - line["t"].asDouble() / 1000.0;
    if (!start_ || start < *start_) start_ = start;
  }
}

void ModelBuilder::AddOperation(DeviceReport& report, const Json::Value& line) {
  // A poll counts as a round whether it returned or threw.
  if (line["op"] == "RefreshStatus") ++report.rounds;
  if (line.isMember("error")) {
    if (report.errors++ == 0) {
      report.first_error =
          line["op"].asString() + ": " + line["error"].asString();
    }
  }
}

void ModelBuilder::AddHostCall(Device& device, const Json::Value& line,
                               std::optional<double> time_ms) {
  // SaveDeviceHistory lines carry a record too but are not taken as readings. The format test
  // below keeps a change from being listed twice, once for its call and once for its event.
  const Json::Value& call = line["call"];
  if (call == "SendSP") {
    AddReading(device, line["record"], time_ms);
  } else if (call == "CheckAOReport" && format_ < 2) {
    // Format 1 has no change report events: the host call is the report.
    AddEvent(device, "change report", line);
  } else if (call == "CheckThresholdBool") {
    AddAlarmCheck(device, line, time_ms);
  }
}

void ModelBuilder::AddReading(Device& device, const Json::Value& record,
                              std::optional<double> time_ms) {
  if (!record.isObject() || !record["temperature"].isNumeric() ||
      !record["humidity"].isNumeric()) {
    return;  // a record of another size: published, but not a reading
  }
  if (!time_ms) {
    // StampOf may throw, so it runs before the pushes and the three lists keep the same length. In
    // format 2 this time is provisional: the "reading" event that follows replaces it.
    Seen(StampOf(record["update_time"], "update_time"));
    device.reading_undated = format_ >= 2;
  }
  device.times.push_back(Now());
  device.temperatures.push_back(record["temperature"].asFloat());
  device.humidities.push_back(record["humidity"].asFloat());
}

void ModelBuilder::AddAlarmCheck(Device& device, const Json::Value& line,
                                 std::optional<double> time_ms) {
  const Json::Value& texts = line["texts"];
  // `texts` is read by position: 0 the signal, 1 the alarm's id, 2 the value, 3 the alarm text.
  const std::string id = texts[1].asString();
  const int level = line["level"].asInt();
  const bool condition = line["condition"].asBool();
  bool& raised = device.raised[id + "/" + std::to_string(level)];
  // The device checks repeatedly, but only a change makes a mark: false, true, true, false gives
  // two, a raise and a clear. A new key starts as false, so a first check that finds no alarm adds
  // nothing.
  if (condition == raised) return;
  raised = condition;
  AlarmMark mark;
  mark.t = Now();
  mark.raised = condition;
  mark.level = level;
  mark.id = id;
  mark.signal = texts[0].asString();
  mark.humidity = IsHumidity(mark.signal);
  if (condition) mark.text = texts[3].asString();
  // Taken before the push, the size is the new mark's index; an index stays good when the vector
  // reallocates.
  if (format_ >= 2 && !time_ms) device.alarm_undated = device.alarms.size();
  device.alarms.push_back(mark);
  device.alarm_values.push_back(NumberOf(texts[2]));
}

void ModelBuilder::AddEvent(Device& device, const std::string& event,
                            const Json::Value& line) {
  // 0 stands for an unknown round, which is neither matched to an earlier fault nor merged with
  // another failure.
  const int round = line["round"].isInt() ? line["round"].asInt() : 0;
  if (event == "reading") {
    if (device.reading_undated && !device.times.empty()) {
      device.times.back() = Now();
    }
    device.reading_undated = false;
  } else if (event == "no answer") {
    device.timeouts.push_back(Now());
    // A bad frame in round 5 followed by "no answer" in round 5 makes one failure with the cause
    // kBadFrame; the timeout is still listed in `timeouts`.
    const bool faulted = round > 0 && device.faulted_round == round;
    CountFailure(device, faulted ? device.fault : Cause::kNoAnswer,
                 faulted ? device.fault_code : 0, round);
  } else if (event == "spike held") {
    AddSpike(device, line, round);
  } else if (event == "bad frame" || event == "late frame" ||
             event.rfind("exception ", 0) == 0) {
    // rfind from position 0 can match only at the start, which makes it a prefix test; the code
    // after the prefix is left to AddRefused.
    AddRefused(device, event, round);
  } else if (event == "alarm raised" || event == "alarm cleared") {
    if (device.alarm_undated) device.alarms[*device.alarm_undated].t = Now();
    device.alarm_undated.reset();
  } else if (event == "change report") {
    AddChangeReport(device, line);
  } else if (event == "port failed") {
    // A device with no port to be polled on.
    if (!device.port_failed) {
      // The first failure is kept; later ones change neither its time nor its reason.
      device.port_failed = Now();
      device.port_failed_why = line["why"].asString();
    }
  }
}

void ModelBuilder::AddSpike(Device& device, const Json::Value& line,
                            int round) {
  // Its reading came before it: format 1 dates it by that reading.
  device.spikes.push_back(line["time"].isString() || device.times.empty()
                              ? Now()
                              : device.times.back());
  // A spike adds one entry to each of the four lists, so an index means the same spike in all of
  // them; an unknown value goes in as NaN to keep them aligned.
  device.spike_values.push_back(
      line["sensor"].isNumeric() ? line["sensor"].asDouble() : kNaN);
  device.spike_shown.push_back(
      device.temperatures.empty()
          ? kNaN
          : static_cast<double>(device.temperatures.back()));
  device.spike_rounds.push_back(round);
}

void ModelBuilder::AddRefused(Device& device, const std::string& event,
                              int round) {
  Mark mark;
  mark.t = Now();
  mark.round = round;
  if (event == "bad frame") {
    mark.kind = kRefusedBad;
    // Only noted, not yet counted as a failure: the round's timeout is still to come and takes its
    // cause from here.
    device.faulted_round = round;
    device.fault = Cause::kBadFrame;
    device.fault_code = 0;
  } else if (event == "late frame") {
    // A late frame is listed as refused but leaves the round's fault and the failure counts alone.
    mark.kind = kRefusedLate;
  } else {
    mark.kind = kRefusedException;
    // Skips the ten characters of "exception " and reads the rest as hexadecimal, so "exception
    // 0B" gives 11.
    mark.code = static_cast<int>(std::strtol(event.c_str() + 10, nullptr, 16));
    // The exception is the round's answer: it failed.
    CountFailure(device, Cause::kException, mark.code, round);
  }
  device.refused.push_back(mark.t);
  device.refused_marks.push_back(mark);
}

void ModelBuilder::AddChangeReport(Device& device, const Json::Value& line) {
  ChangeReport change;
  change.t = Now();
  change.id = line["id"].asString();
  change.value = line["value"].asDouble();
  // On the chart of the quantity whose reading it reports.
  if (!device.times.empty()) {
    // The nearer of the last two values decides: 55.2 against 21.5 degrees and 55.0 % goes to
    // humidity. A tie, or a report before any reading, stays with temperature.
    change.humidity = std::fabs(change.value - device.humidities.back()) <
                      std::fabs(change.value - device.temperatures.back());
  }
  device.changes.push_back(change);
}

void ModelBuilder::CountFailure(Device& device, Cause cause, int code,
                                int round) {
  // One round may report several failures, such as an exception and then a timeout; the first one
  // counts. Failures with an unknown round are all counted.
  if (round > 0 && round == device.counted_round) return;
  device.counted_round = round;
  FailedRounds& failed = device.report.failed;
  switch (cause) {
    case Cause::kBadFrame:
      ++failed.bad_frame;
      break;
    case Cause::kException:
      ++failed.exception;
      break;
    default:
      ++failed.no_answer;
  }
  // The number of readings so far places the failure between two readings without comparing times.
  device.failures.push_back({Now(), cause, code, round, device.times.size()});
}

void ModelBuilder::AddLineEvent(const Json::Value& line) {
  Bus& bus = buses_[line["bus"].asString()];
  BusReport& report = bus.report;
  report.name = line["bus"].asString();
  // The device list is taken from the first line that gives one; later lists are ignored.
  if (report.devs.empty() && line["devs"].isArray()) {
    for (const Json::Value& dev : line["devs"]) {
      if (dev.isUInt()) report.devs.push_back(dev.asUInt());
    }
  }
  // Gives each device of the bus an entry, even one that has no line of its own.
  for (const unsigned int dev : report.devs) Of(dev);
  const std::string event = line["event"].asString();
  if (event == "port failed" || event == "reopen failed") {
    ++(event == "port failed" ? report.port_failures : report.reopen_failures);
    if (report.first_failure.empty() && line["why"].isString()) {
      report.first_failure = line["why"].asString();
    }
    // An outage starts at its first failure: failed at 1000, reopen failed at 2000, reopened at
    // 5000 is one span from 1000 to 5000. Later failures within it raise the counts only.
    if (!bus.down_since) {
      // Failed before any of its devices was polled: it never opened.
      bool polled = bus.opened;
      for (const unsigned int dev : report.devs) {
        polled = polled || Of(dev).report.rounds > 0;
      }
      if (!polled) report.never_opened = true;
      bus.down_since = Now();
    }
  } else if (event == "port reopened") {
    // Stays set, so a later failure cannot mark the bus as never opened, even when no round was
    // recorded.
    bus.opened = true;
    report.never_opened = false;
    // A reopening without a recorded failure has no start and adds no span.
    if (bus.down_since) report.down.push_back({*bus.down_since, Now()});
    bus.down_since.reset();
  } else if (event == "line summary") {
    const auto number = [&](const char* key) {
      return line[key].isNumeric() ? line[key].asDouble() : kNaN;
    };
    report.summarised = true;
    report.transactions = line["transactions"].asUInt64();
    report.wire_ms = number("wire_ms");
    report.timeouts_ms = number("timeouts_ms");
    report.interval_ms = number("interval_ms");
    report.busy_share = number("busy_share");
    if (line["port_failures"].isUInt()) {
      // The summary's total replaces the count kept from the events and is not added to it;
      // without one, that count stands.
      report.port_failures = line["port_failures"].asUInt();
    }
  }
}

void ModelBuilder::SetConfig(unsigned int dev, const Json::Value& entry) {
  // Held apart from the config that Add reads from the trace, and creates no device by itself.
  given_configs_[dev] = entry;
}

}  // namespace bench::report
