#include "tools/sensor-bench/report/model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <stdexcept>

#include <boost/date_time/gregorian/gregorian_types.hpp>

#include "config/reporting_mode.h"
#include "config/threshold_settings.h"
#include "host/stand_in/link_settings.h"
#include "tools/sensor-bench/shared/settings_view.h"

namespace bench::report {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// 10000-01-01 00:00:00 in ms since 1970: no time stamp reaches it.
constexpr double kEndOf9999Ms = 253402300800000.0;

// The time of a line's "time" or a record's "update_time": a local time
// the report can date; std::invalid_argument naming the member if not.
double StampOf(const Json::Value& member, const char* name) {
  const std::optional<double> stamp =
      member.isString() ? StampMs(member.asString()) : std::nullopt;
  if (!stamp) {
    throw std::invalid_argument(std::string("\"") + name +
                                "\" must be a local time "
                                "\"YYYY-MM-DD hh:mm:ss\" from 1400 to 9999");
  }
  return *stamp;
}

bool IsHumidity(const std::string& signal) {
  return signal.find("湿") != std::string::npos;
}

// The bucket of `t`, counted from `t0`.
long long BucketOf(double t, double t0, double bucket_ms) {
  return bucket_ms > 0
             ? static_cast<long long>(std::floor((t - t0) / bucket_ms))
             : 0;
}

// The reading spacing beyond which the line breaks: two and a half times
// the usual one, and never less than two seconds (traces date by seconds).
double GapThreshold(const std::vector<double>& times) {
  if (times.size() < 2) return std::numeric_limits<double>::infinity();
  std::vector<double> steps;
  steps.reserve(times.size() - 1);
  for (size_t i = 1; i < times.size(); ++i) {
    steps.push_back(times[i] - times[i - 1]);
  }
  auto middle = steps.begin() + static_cast<long>(steps.size() / 2);
  std::nth_element(steps.begin(), middle, steps.end());
  return std::max(2.5 * *middle, 2000.0);
}

// The number a text starts with ("30", "30.5"); NaN when none.
double NumberOf(const Json::Value& value) {
  if (value.isNumeric()) return value.asDouble();
  if (!value.isString()) return kNaN;
  const std::string text = value.asString();
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  return end == text.c_str() ? kNaN : number;
}

// The config's limit of an alarm raised at `value`: the limit whose id
// begins the alarm's, of its level and quantity, on the side the value is.
double LimitOf(const std::vector<Limit>& limits, const AlarmSpan& span) {
  double found = kNaN;
  for (const Limit& limit : limits) {
    if (limit.humidity != span.humidity || limit.level != span.level ||
        limit.id.empty() ||
        span.id.compare(0, limit.id.size(), limit.id) != 0) {
      continue;
    }
    const bool beyond =
        limit.upper ? span.value >= limit.limit : span.value <= limit.limit;
    if (beyond || std::isnan(found)) found = limit.limit;
    if (beyond) break;
  }
  return found;
}

}  // namespace

void Stats::Add(double value) {
  ++count;
  min = std::min(min, value);
  max = std::max(max, value);
  sum += value;
}

std::optional<double> StampMs(const std::string& text) {
  int year = 0;
  unsigned month = 0, day = 0, hour = 0, minute = 0;
  double second = 0;
  int used = 0;
  if (std::sscanf(text.c_str(), "%4d-%2u-%2u %2u:%2u:%lf%n", &year, &month,
                  &day, &hour, &minute, &second, &used) != 6 ||
      static_cast<size_t>(used) != text.size() || year < 1400 || year > 9999 ||
      hour > 23 || minute > 59 || second < 0 || second >= 61) {
    return std::nullopt;
  }
  double days = 0;
  try {
    const boost::gregorian::date date(static_cast<unsigned short>(year),
                                      static_cast<unsigned short>(month),
                                      static_cast<unsigned short>(day));
    days =
        static_cast<double>((date - boost::gregorian::date(1970, 1, 1)).days());
  } catch (const std::out_of_range&) {
    return std::nullopt;  // no such day: 2026-02-30
  }
  const double ms =
      ((days * 24 + hour) * 60 + minute) * 60000.0 + second * 1000.0;
  // A leap second at the end of 9999 would be a time of the year 10000.
  if (ms >= kEndOf9999Ms) return std::nullopt;
  return ms;
}

std::vector<Point> Downsample(const std::vector<Point>& points, double t0,
                              double bucket_ms, double gap_ms) {
  std::vector<Point> out;
  if (points.empty()) return out;
  out.reserve(bucket_ms > 0 ? 4096 : points.size() + 16);
  size_t low = 0;
  size_t high = 0;
  long long bucket = BucketOf(points[0].t, t0, bucket_ms);
  const auto flush = [&] {
    const size_t a = std::min(low, high);
    const size_t b = std::max(low, high);
    out.push_back(points[a]);
    if (b != a) out.push_back(points[b]);
  };
  for (size_t i = 1; i < points.size(); ++i) {
    const bool gap = points[i].t - points[i - 1].t > gap_ms;
    const long long here = BucketOf(points[i].t, t0, bucket_ms);
    if (bucket_ms <= 0 || gap || here != bucket) {
      flush();
      if (gap) out.push_back({(points[i - 1].t + points[i].t) / 2, kNaN});
      low = high = i;
      bucket = here;
      continue;
    }
    if (points[i].value < points[low].value) low = i;
    if (points[i].value > points[high].value) high = i;
  }
  flush();
  return out;
}

std::vector<Mark> ReduceMarks(const std::vector<double>& times,
                              const std::vector<double>& values, double t0,
                              double bucket_ms, size_t one_by_one) {
  std::vector<Mark> out;
  const auto value_of = [&](size_t i) {
    return values.empty() ? kNaN : values[i];
  };
  if (times.size() <= one_by_one || bucket_ms <= 0) {
    for (size_t i = 0; i < times.size(); ++i) {
      out.push_back({times[i], 1, value_of(i)});
    }
    return out;
  }
  long long bucket = 0;
  for (size_t i = 0; i < times.size(); ++i) {
    const long long here = BucketOf(times[i], t0, bucket_ms);
    if (out.empty() || here != bucket) {
      out.push_back({times[i], 1, value_of(i)});
      bucket = here;
      continue;
    }
    Mark& mark = out.back();
    ++mark.count;
    const double value = value_of(i);
    if (std::isnan(mark.value) || value > mark.value) mark.value = value;
  }
  return out;
}

ValueRange AxisRange(const Stats& readings) {
  if (readings.count == 0) return {};
  const double pad = std::max((readings.max - readings.min) * 0.08, 0.5);
  return {readings.min - pad, readings.max + pad};
}

std::vector<Outage> ReduceOutages(const std::vector<Outage>& spans,
                                  double bucket_ms, size_t one_by_one) {
  if (spans.size() <= one_by_one || bucket_ms <= 0) return spans;
  std::vector<Outage> out;
  // Spans that start in one bucket are one, unless it is as long as one.
  for (const Outage& span : spans) {
    if (!out.empty() &&
        std::floor(span.from / bucket_ms) ==
            std::floor(out.back().from / bucket_ms) &&
        out.back().to - out.back().from < bucket_ms &&
        span.to - span.from < bucket_ms) {
      Outage& merged = out.back();
      merged.to = std::max(merged.to, span.to);
      merged.count += span.count;
      merged.rounds += span.rounds;
      merged.down_ms += span.down_ms;
      merged.open = merged.open || span.open;
      if (span.last_round > 0) merged.last_round = span.last_round;
      continue;
    }
    out.push_back(span);
  }
  return out;
}

std::vector<Limit> LimitsOf(const Json::Value& entry) {
  std::vector<Limit> out;
  if (!entry.isObject() || !entry["settings"].isObject()) return out;
  const Json::Value& settings = entry["settings"];
  const int mode = ReportingModeOf(settings);
  try {
    if (mode == config::kThresholdMapMode) {
      std::map<config::ThresholdKind, config::ThresholdMap> maps;
      config::ReadThresholdMaps(
          settings, [&](config::ThresholdKind kind) -> config::ThresholdMap& {
            return maps[kind];
          });
      for (const auto& [kind, map] : maps) {
        for (const auto& [signal, rule] : map) {
          Limit limit;
          limit.humidity = IsHumidity(signal);
          limit.upper = kind == config::ThresholdKind::kUp ||
                        kind == config::ThresholdKind::kUp2;
          limit.level = rule.alarm_level;
          limit.id = rule.alarm_id;
          limit.limit = rule.threshold_value;
          limit.recovery = rule.recover_value;
          out.push_back(limit);
        }
      }
    } else if (mode == config::kCodedAlarmMode) {
      // The coded alarms' limits are the host's: the config's host table.
      const Json::Value& coded = settings["thresholdSetting"];
      const Json::Value& limits = entry["host"]["alarm_limit"];
      if (coded.isObject() && limits.isObject()) {
        for (const std::string& code : coded.getMemberNames()) {
          const Json::Value& value = limits[code];
          if (!value.isNumeric()) continue;
          Limit limit;
          limit.humidity = IsHumidity(coded[code]["SignalName"].asString());
          limit.id = code;
          limit.limit = value.asDouble();
          if (entry["host"]["alarm_level"][code].isInt()) {
            limit.level = entry["host"]["alarm_level"][code].asInt();
          }
          out.push_back(limit);
        }
      }
    }
  } catch (const std::exception&) {
    // Settings the device would refuse: no lines; the config is shown.
  }
  return out;
}

ModelBuilder::Device& ModelBuilder::Of(unsigned int dev) {
  Device& device = devices_[dev];
  device.report.dev = dev;
  return device;
}

double ModelBuilder::Now() const { return now_ ? *now_ : kNaN; }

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
  if (time_ms) Seen(*time_ms);
  // A trace dates each event (format 2); a capture's replay dates them all.
  if (!time_ms && line.isObject() && line.isMember("event") &&
      line.isMember("time")) {
    const double at = StampOf(line["time"], "time");
    Seen(at);
    if (line["t"].isNumeric()) {
      const double start = at - line["t"].asDouble() / 1000.0;
      if (!start_ || start < *start_) start_ = start;
    }
  }
  if (line.isObject() && line.isMember("bus")) {
    AddLineEvent(line);
    return;
  }
  if (!line.isObject() || !line["dev"].isUInt()) {
    throw std::invalid_argument("not a trace line: needs \"dev\", a data id");
  }
  Device& device = Of(line["dev"].asUInt());
  DeviceReport& report = device.report;
  if (line.isMember("config")) {
    report.config = line["config"];
    return;
  }
  if (line.isMember("op")) {
    if (line["op"] == "RefreshStatus") ++report.rounds;
    if (line.isMember("error")) {
      if (report.errors++ == 0) {
        report.first_error =
            line["op"].asString() + ": " + line["error"].asString();
      }
    }
    return;
  }
  if (line.isMember("event")) {
    AddEvent(device, line["event"].asString(), line);
    return;
  }
  const Json::Value& call = line["call"];
  if (call == "SendSP") {
    const Json::Value& record = line["record"];
    if (!record.isObject() || !record["temperature"].isNumeric() ||
        !record["humidity"].isNumeric()) {
      return;  // a record of another size: published, but not a reading
    }
    if (!time_ms) {
      Seen(StampOf(record["update_time"], "update_time"));
      device.reading_undated = format_ >= 2;
    }
    device.times.push_back(Now());
    device.temperatures.push_back(record["temperature"].asFloat());
    device.humidities.push_back(record["humidity"].asFloat());
    return;
  }
  if (call == "CheckAOReport" && format_ < 2) {
    // Format 1 has no change report events: the host call is the report.
    Json::Value event = line;
    AddEvent(device, "change report", event);
    return;
  }
  if (call == "CheckThresholdBool") {
    const Json::Value& texts = line["texts"];
    const std::string id = texts[1].asString();
    const int level = line["level"].asInt();
    const bool condition = line["condition"].asBool();
    bool& raised = device.raised[id + "/" + std::to_string(level)];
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
    if (format_ >= 2 && !time_ms) device.alarm_undated = device.alarms.size();
    device.alarms.push_back(mark);
    device.alarm_values.push_back(NumberOf(texts[2]));
  }
}

void ModelBuilder::AddEvent(Device& device, const std::string& event,
                            const Json::Value& line) {
  const int round = line["round"].isInt() ? line["round"].asInt() : 0;
  if (event == "reading") {
    if (device.reading_undated && !device.times.empty()) {
      device.times.back() = Now();
    }
    device.reading_undated = false;
  } else if (event == "no answer") {
    device.timeouts.push_back(Now());
    const bool faulted = round > 0 && device.faulted_round == round;
    CountFailure(device, faulted ? device.fault : Cause::kNoAnswer,
                 faulted ? device.fault_code : 0, round);
  } else if (event == "spike held") {
    // Its reading came before it: format 1 dates it by that reading.
    device.spikes.push_back(line["time"].isString() || device.times.empty()
                                ? Now()
                                : device.times.back());
    device.spike_values.push_back(
        line["sensor"].isNumeric() ? line["sensor"].asDouble() : kNaN);
    device.spike_shown.push_back(
        device.temperatures.empty()
            ? kNaN
            : static_cast<double>(device.temperatures.back()));
    device.spike_rounds.push_back(round);
  } else if (event == "bad frame" || event == "late frame" ||
             event.rfind("exception ", 0) == 0) {
    Mark mark;
    mark.t = Now();
    mark.round = round;
    if (event == "bad frame") {
      mark.kind = kRefusedBad;
      device.faulted_round = round;
      device.fault = Cause::kBadFrame;
      device.fault_code = 0;
    } else if (event == "late frame") {
      mark.kind = kRefusedLate;
    } else {
      mark.kind = kRefusedException;
      mark.code =
          static_cast<int>(std::strtol(event.c_str() + 10, nullptr, 16));
      // The exception is the round's answer: it failed.
      CountFailure(device, Cause::kException, mark.code, round);
    }
    device.refused.push_back(mark.t);
    device.refused_marks.push_back(mark);
  } else if (event == "alarm raised" || event == "alarm cleared") {
    if (device.alarm_undated) device.alarms[*device.alarm_undated].t = Now();
    device.alarm_undated.reset();
  } else if (event == "change report") {
    ChangeReport change;
    change.t = Now();
    change.id = line["id"].asString();
    change.value = line["value"].asDouble();
    // On the chart of the quantity whose reading it reports.
    if (!device.times.empty()) {
      change.humidity = std::fabs(change.value - device.humidities.back()) <
                        std::fabs(change.value - device.temperatures.back());
    }
    device.changes.push_back(change);
  } else if (event == "port failed") {
    // A device with no port to be polled on.
    if (!device.port_failed) device.port_failed = Now();
  }
}

void ModelBuilder::CountFailure(Device& device, Cause cause, int code,
                                int round) {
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
  device.failures.push_back({Now(), cause, code, round, device.times.size()});
}

void ModelBuilder::AddLineEvent(const Json::Value& line) {
  Bus& bus = buses_[line["bus"].asString()];
  BusReport& report = bus.report;
  report.name = line["bus"].asString();
  if (report.devs.empty() && line["devs"].isArray()) {
    for (const Json::Value& dev : line["devs"]) {
      if (dev.isUInt()) report.devs.push_back(dev.asUInt());
    }
  }
  for (const unsigned int dev : report.devs) Of(dev);
  const std::string event = line["event"].asString();
  if (event == "port failed" || event == "reopen failed") {
    ++(event == "port failed" ? report.port_failures : report.reopen_failures);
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
    bus.opened = true;
    report.never_opened = false;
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
      report.port_failures = line["port_failures"].asUInt();
    }
  }
}

void ModelBuilder::SetConfig(unsigned int dev, const Json::Value& entry) {
  given_configs_[dev] = entry;
}

void ModelBuilder::FinishBuses() {
  run_.buses.clear();
  // A device on no bus the input names is on the line its config gives.
  std::map<unsigned int, bool> placed;
  for (const auto& [name, bus] : buses_) {
    for (const unsigned int dev : bus.report.devs) placed[dev] = true;
  }
  for (const auto& [dev, device] : devices_) {
    const Json::Value& port = device.report.config["port"];
    if (placed[dev] || !port.isString()) continue;
    BusReport& bus = buses_[port.asString()].report;
    bus.name = port.asString();
    bus.devs.push_back(dev);
  }
  for (auto& [name, bus] : buses_) {
    if (bus.down_since) {
      bus.report.down.push_back({*bus.down_since, run_.end});
      bus.down_since.reset();
    }
    run_.buses.push_back(bus.report);
  }
}

std::vector<Outage> ModelBuilder::OutagesOf(const Device& device) const {
  std::vector<Outage> out;
  std::vector<Gap> down;
  for (const BusReport& bus : run_.buses) {
    if (std::find(bus.devs.begin(), bus.devs.end(), device.report.dev) ==
        bus.devs.end()) {
      continue;
    }
    down.insert(down.end(), bus.down.begin(), bus.down.end());
  }
  if (device.port_failed) down.push_back({*device.port_failed, run_.end});
  for (const Gap& span : down) {
    Outage outage;
    outage.from = span.from;
    outage.to = span.to;
    outage.cause = Cause::kPortDown;
    outage.open = span.to >= run_.end;
    outage.down_ms = span.to - span.from;
    out.push_back(outage);
  }
  const Json::Value& timeout =
      device.report.config["settings"]["link"]["timeout_ms"];
  const double timeout_ms = timeout.isNumeric()
                                ? timeout.asDouble()
                                : standin::LinkSettings{}.timeout_ms;
  const auto in_down = [&](double t) {
    for (const Gap& span : down) {
      if (t >= span.from && t <= span.to) return true;
    }
    return false;
  };
  // Failures with no reading between them are one outage, until the next
  // reading.
  for (size_t i = 0; i < device.failures.size();) {
    const Failure& first = device.failures[i];
    size_t j = i;
    while (j + 1 < device.failures.size() &&
           device.failures[j + 1].readings_before == first.readings_before) {
      ++j;
    }
    if (!in_down(first.t)) {
      Outage outage;
      // Unavailable since the unanswered request was sent: its timeout
      // before the failure, and not before the reading ahead of it.
      outage.from = first.t - timeout_ms;
      if (first.readings_before > 0) {
        outage.from =
            std::max(outage.from, device.times[first.readings_before - 1]);
      }
      outage.from = std::min(outage.from, first.t);
      outage.open = first.readings_before >= device.times.size();
      outage.to = outage.open ? std::max(run_.end, device.failures[j].t)
                              : device.times[first.readings_before];
      outage.to = std::max(outage.to, outage.from);
      outage.cause = first.cause;
      outage.code = first.code;
      outage.rounds = j - i + 1;
      outage.first_round = first.round;
      outage.last_round = device.failures[j].round;
      outage.down_ms = outage.to - outage.from;
      out.push_back(outage);
    }
    i = j + 1;
  }
  std::stable_sort(
      out.begin(), out.end(),
      [](const Outage& a, const Outage& b) { return a.from < b.from; });
  return out;
}

std::vector<DeviceReport> ModelBuilder::Finish(size_t buckets,
                                               size_t one_by_one) {
  // A config given for a device the input never mentions still shows.
  for (const auto& [dev, entry] : given_configs_) Of(dev);
  for (auto& [dev, device] : devices_) {
    if (!device.report.config.isNull()) continue;
    const auto given = given_configs_.find(dev);
    if (given != given_configs_.end()) device.report.config = given->second;
  }
  const double first = first_ ? *first_ : 0.0;
  run_.start = start_ ? std::min(*start_, first) : first;
  run_.end = latest_ ? *latest_ : run_.start;
  FinishBuses();
  std::vector<DeviceReport> out;
  for (auto& [id, device] : devices_) {
    FinishDevice(device, buckets, one_by_one);
    out.push_back(std::move(device.report));
  }
  return out;
}

namespace {

// Why a device published no reading, from what its rounds and its line did.
std::string NoReadingReason(const DeviceReport& report,
                            const std::vector<Outage>& outages,
                            bool never_opened) {
  if (never_opened) return "its port never opened";
  for (const Outage& outage : outages) {
    if (outage.cause == Cause::kPortDown && outage.open) {
      return "its port failed and was not reopened";
    }
  }
  if (report.rounds == 0) {
    return report.first_error.empty()
               ? "it was never polled"
               : "it was never polled: " + report.first_error;
  }
  const FailedRounds& failed = report.failed;
  const std::string rounds = std::to_string(report.rounds);
  if (failed.Total() == failed.no_answer && failed.no_answer >= report.rounds) {
    return "every round timed out (" + rounds + " without an answer)";
  }
  if (failed.Total() == failed.exception && failed.exception >= report.rounds) {
    return "every answer was an exception response (" + rounds + " rounds)";
  }
  if (failed.Total() == failed.bad_frame && failed.bad_frame >= report.rounds) {
    return "every answer was garbled (" + rounds + " rounds)";
  }
  std::string text = "none of its " + rounds + " rounds published a reading";
  if (failed.Total() > 0) {
    text += ": " + std::to_string(failed.no_answer) + " without an answer, " +
            std::to_string(failed.bad_frame) + " garbled, " +
            std::to_string(failed.exception) + " exception responses";
  }
  if (!report.first_error.empty()) text += "; " + report.first_error;
  return text;
}

}  // namespace

void ModelBuilder::FinishDevice(Device& device, size_t buckets,
                                size_t one_by_one) {
  DeviceReport& report = device.report;
  const unsigned int dev = report.dev;
  const double first = first_ ? *first_ : 0.0;
  const auto dated = [first](std::vector<double>& times) {
    for (double& t : times) {
      if (std::isnan(t)) t = first;
    }
  };
  report.limits = LimitsOf(report.config);
  dated(device.times);
  dated(device.timeouts);
  dated(device.refused);
  dated(device.spikes);
  for (Mark& mark : device.refused_marks) {
    if (std::isnan(mark.t)) mark.t = first;
  }
  for (AlarmMark& alarm : device.alarms) {
    if (std::isnan(alarm.t)) alarm.t = first;
  }
  for (ChangeReport& change : device.changes) {
    if (std::isnan(change.t)) change.t = first;
  }
  for (Failure& failure : device.failures) {
    if (std::isnan(failure.t)) failure.t = first;
  }

  // Readings in time order (a wall clock may have been set back).
  std::vector<size_t> order(device.times.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return device.times[a] < device.times[b];
  });
  std::vector<Point> temperature;
  std::vector<Point> humidity;
  std::vector<double> times;
  temperature.reserve(order.size());
  humidity.reserve(order.size());
  times.reserve(order.size());
  for (const size_t i : order) {
    const double t = device.times[i];
    const double value_t = device.temperatures[i];
    const double value_h = device.humidities[i];
    report.temperature.Add(value_t);
    report.humidity.Add(value_h);
    temperature.push_back({t, value_t});
    humidity.push_back({t, value_h});
    if (!times.empty() && (!report.longest_gap ||
                           t - times.back() > report.longest_gap->to -
                                                  report.longest_gap->from)) {
      report.longest_gap = Gap{times.back(), t};
    }
    times.push_back(t);
  }
  report.readings = times.size();
  report.timeouts = device.timeouts.size();
  report.refused = device.refused.size();
  report.spikes = device.spikes.size();
  report.alarm_changes = device.alarms.size();
  report.change_reports = device.changes.size();
  report.temperature_range = AxisRange(report.temperature);
  report.humidity_range = AxisRange(report.humidity);

  double t0 = first;
  double t1 = first;
  if (!times.empty()) {
    report.first = times.front();
    report.last = times.back();
    t0 = times.front();
    t1 = times.back();
  }
  for (const auto* marks : {&device.timeouts, &device.refused}) {
    if (!marks->empty()) {
      t0 = std::min(t0, *std::min_element(marks->begin(), marks->end()));
      t1 = std::max(t1, *std::max_element(marks->begin(), marks->end()));
    }
  }
  if (times.size() > 2 * buckets && buckets > 0) {
    report.bucket_ms = std::max(1.0, (t1 - t0) / static_cast<double>(buckets));
  }
  const double gap = GapThreshold(times);
  report.temperature_shown = Downsample(temperature, t0, report.bucket_ms, gap);
  report.humidity_shown = Downsample(humidity, t0, report.bucket_ms, gap);
  const double mark_bucket =
      report.bucket_ms > 0
          ? report.bucket_ms
          : std::max(1.0, (t1 - t0) / static_cast<double>(
                                          std::max<size_t>(buckets, 1)));
  std::sort(device.timeouts.begin(), device.timeouts.end());
  std::stable_sort(device.refused_marks.begin(), device.refused_marks.end(),
                   [](const Mark& a, const Mark& b) { return a.t < b.t; });
  std::vector<double> refused;
  refused.reserve(device.refused_marks.size());
  for (const Mark& mark : device.refused_marks) refused.push_back(mark.t);
  report.timeouts_shown =
      ReduceMarks(device.timeouts, {}, t0, mark_bucket, one_by_one);
  report.refused_shown = ReduceMarks(refused, {}, t0, mark_bucket, one_by_one);
  if (report.refused_shown.size() == refused.size()) {
    report.refused_shown = device.refused_marks;  // one by one: say each
  }
  report.spikes_shown = ReduceMarks(device.spikes, device.spike_values, t0,
                                    mark_bucket, one_by_one);
  if (report.spikes_shown.size() == device.spikes.size()) {
    for (size_t i = 0; i < device.spikes.size(); ++i) {
      report.spikes_shown[i].shown = device.spike_shown[i];
      report.spikes_shown[i].round = device.spike_rounds[i];
    }
  }

  // Change reports: marked on the chart of their quantity, listed.
  for (const bool on_humidity : {false, true}) {
    std::vector<double> at;
    std::vector<double> values;
    std::vector<int> rows;
    for (size_t i = 0; i < device.changes.size(); ++i) {
      const ChangeReport& change = device.changes[i];
      if (change.humidity != on_humidity) continue;
      at.push_back(change.t);
      values.push_back(change.value);
      rows.push_back(i < kRowsListed ? static_cast<int>(i) : -1);
    }
    std::vector<Mark>& shown = report.changes_shown[on_humidity ? 1 : 0];
    shown = ReduceMarks(at, values, t0, mark_bucket, one_by_one);
    if (shown.size() == rows.size()) {
      for (size_t i = 0; i < rows.size(); ++i) shown[i].row = rows[i];
    }
  }
  if (device.changes.size() > kRowsListed) device.changes.resize(kRowsListed);
  report.change_reports_listed = std::move(device.changes);

  // Alarm spans: from each raise to its clear, or to the end of the run.
  std::map<std::string, size_t> open;
  std::vector<AlarmSpan>& spans = report.alarm_spans;
  for (size_t i = 0; i < device.alarms.size(); ++i) {
    const AlarmMark& alarm = device.alarms[i];
    const std::string key = alarm.id + "/" + std::to_string(alarm.level);
    if (alarm.raised) {
      AlarmSpan span;
      span.from = alarm.t;
      span.humidity = alarm.humidity;
      span.level = alarm.level;
      span.id = alarm.id;
      span.signal = alarm.signal;
      span.text = alarm.text;
      span.value = device.alarm_values[i];
      span.limit = LimitOf(report.limits, span);
      open[key] = spans.size();
      spans.push_back(span);
    } else if (const auto raised = open.find(key); raised != open.end()) {
      spans[raised->second].to = alarm.t;
      open.erase(raised);
    }
  }
  for (const auto& [key, index] : open) {
    spans[index].to = std::max(run_.end, spans[index].from);
    spans[index].active_at_end = true;
  }
  if (spans.size() > kAlarmsShown) spans.resize(kAlarmsShown);

  report.outages = OutagesOf(device);
  // Merged about per pixel of a chart: a third of the buckets.
  report.outages_shown =
      ReduceOutages(report.outages, 3 * mark_bucket, one_by_one);
  if (report.readings == 0) {
    bool never_opened = false;
    for (const BusReport& bus : run_.buses) {
      if (bus.never_opened &&
          std::find(bus.devs.begin(), bus.devs.end(), dev) != bus.devs.end()) {
        never_opened = true;
      }
    }
    report.no_reading_reason =
        NoReadingReason(report, report.outages, never_opened);
  }

  if (device.alarms.size() > kAlarmsShown) {
    report.alarms_not_shown = device.alarms.size() - kAlarmsShown;
    device.alarms.resize(kAlarmsShown);
  }
  report.alarms_shown = std::move(device.alarms);
}

}  // namespace bench::report
