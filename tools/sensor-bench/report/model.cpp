#include "tools/sensor-bench/report/model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <stdexcept>

#include <boost/date_time/gregorian/gregorian_types.hpp>

#include "config/threshold_settings.h"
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

std::vector<Limit> LimitsOf(const Json::Value& entry) {
  std::vector<Limit> out;
  if (!entry.isObject() || !entry["settings"].isObject()) return out;
  const Json::Value& settings = entry["settings"];
  const int mode = ReportingMode(settings);
  try {
    if (mode == 5) {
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
    } else if (mode == 3) {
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

void ModelBuilder::Add(const Json::Value& line, std::optional<double> time_ms) {
  // The trace's header, and the events of a line (which name its devices).
  if (line.isObject() && (line.isMember("trace") || line.isMember("bus"))) {
    return;
  }
  if (!line.isObject() || !line["dev"].isUInt()) {
    throw std::invalid_argument("not a trace line: needs \"dev\", a data id");
  }
  if (time_ms) {
    now_ = time_ms;
    if (!first_) first_ = time_ms;
  }
  Device& device = Of(line["dev"].asUInt());
  DeviceReport& report = device.report;
  if (line.isMember("config")) {
    report.config = line["config"];
    return;
  }
  if (line.isMember("op")) {
    if (line["op"] == "RefreshStatus") ++report.rounds;
    if (line.isMember("error")) ++report.errors;
    return;
  }
  if (line.isMember("event")) {
    // A trace dates each event (format 2); a capture's replay dates them all.
    if (!time_ms && line.isMember("time")) {
      const double at = StampOf(line["time"], "time");
      now_ = at;
      if (!first_) first_ = at;
    }
    const std::string event = line["event"].asString();
    if (event == "no answer") {
      device.timeouts.push_back(Now());
    } else if (event == "spike held") {
      device.spikes.push_back(device.times.empty() ? Now()
                                                   : device.times.back());
      device.spike_values.push_back(
          line["sensor"].isNumeric() ? line["sensor"].asDouble() : kNaN);
    } else if (event == "bad frame" || event == "late frame" ||
               event.rfind("exception ", 0) == 0) {
      device.refused.push_back(Now());
    }
    return;  // an event this report does not know
  }
  const Json::Value& call = line["call"];
  if (call == "SendSP") {
    const Json::Value& record = line["record"];
    if (!record.isObject() || !record["temperature"].isNumeric() ||
        !record["humidity"].isNumeric()) {
      return;  // a record of another size: published, but not a reading
    }
    if (!time_ms) {
      const double stamp = StampOf(record["update_time"], "update_time");
      now_ = stamp;
      if (!first_) first_ = stamp;
    }
    device.times.push_back(Now());
    device.temperatures.push_back(record["temperature"].asFloat());
    device.humidities.push_back(record["humidity"].asFloat());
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
    device.alarms.push_back(mark);
  }
}

void ModelBuilder::SetConfig(unsigned int dev, const Json::Value& entry) {
  given_configs_[dev] = entry;
}

std::vector<DeviceReport> ModelBuilder::Finish(size_t buckets,
                                               size_t one_by_one) {
  // A config given for a device the input never mentions still shows.
  for (const auto& [dev, entry] : given_configs_) Of(dev);
  const double first = first_ ? *first_ : 0.0;
  const auto dated = [first](std::vector<double>& times) {
    for (double& t : times) {
      if (std::isnan(t)) t = first;
    }
  };
  std::vector<DeviceReport> out;
  for (auto& [id, entry] : devices_) {
    const unsigned int dev = id;
    Device& device = entry;
    DeviceReport& report = device.report;
    if (report.config.isNull()) {
      const auto given = given_configs_.find(dev);
      if (given != given_configs_.end()) report.config = given->second;
    }
    report.limits = LimitsOf(report.config);
    dated(device.times);
    dated(device.timeouts);
    dated(device.refused);
    dated(device.spikes);
    for (AlarmMark& alarm : device.alarms) {
      if (std::isnan(alarm.t)) alarm.t = first;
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
        t0 = std::min(t0, marks->front());
        t1 = std::max(t1, marks->back());
      }
    }
    if (times.size() > 2 * buckets && buckets > 0) {
      report.bucket_ms =
          std::max(1.0, (t1 - t0) / static_cast<double>(buckets));
    }
    const double gap = GapThreshold(times);
    report.temperature_shown =
        Downsample(temperature, t0, report.bucket_ms, gap);
    report.humidity_shown = Downsample(humidity, t0, report.bucket_ms, gap);
    const double mark_bucket =
        report.bucket_ms > 0
            ? report.bucket_ms
            : std::max(1.0, (t1 - t0) / static_cast<double>(
                                            std::max<size_t>(buckets, 1)));
    std::sort(device.timeouts.begin(), device.timeouts.end());
    std::sort(device.refused.begin(), device.refused.end());
    report.timeouts_shown =
        ReduceMarks(device.timeouts, {}, t0, mark_bucket, one_by_one);
    report.refused_shown =
        ReduceMarks(device.refused, {}, t0, mark_bucket, one_by_one);
    report.spikes_shown = ReduceMarks(device.spikes, device.spike_values, t0,
                                      mark_bucket, one_by_one);
    if (device.alarms.size() > kAlarmsShown) {
      report.alarms_not_shown = device.alarms.size() - kAlarmsShown;
      device.alarms.resize(kAlarmsShown);
    }
    report.alarms_shown = std::move(device.alarms);
    out.push_back(std::move(report));
  }
  return out;
}

}  // namespace bench::report
