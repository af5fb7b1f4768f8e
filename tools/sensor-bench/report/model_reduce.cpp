// `sensor-bench report`: the reductions of the model (downsampled readings,
// marks and outages merged per bucket, a chart's axis) and the readers of
// single values it is built from (a local time stamp, a config's limits).
#include "tools/sensor-bench/report/model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>

#include <boost/date_time/gregorian/gregorian_types.hpp>

#include "config/reporting_mode.h"
#include "config/threshold_settings.h"
#include "tools/sensor-bench/report/model_parts.h"
#include "tools/sensor-bench/shared/settings_view.h"

namespace bench::report {

using model_parts::IsHumidity;
using model_parts::kNaN;

namespace {

// 10000-01-01 00:00:00 in ms since 1970: no time stamp reaches it.
constexpr double kEndOf9999Ms = 253402300800000.0;

// The bucket of `t`, counted from `t0`.
long long BucketOf(double t, double t0, double bucket_ms) {
  // Rounded down, not towards zero, so times before t0 get buckets of their own. With t0 1000 and
  // a width of 500, 999 is in bucket -1, 1499 in 0 and 1500 in 1.
  return bucket_ms > 0
             ? static_cast<long long>(std::floor((t - t0) / bucket_ms))
             : 0;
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
  // %n stores how many characters were read and is not counted among the six fields; comparing it
  // with the length rejects trailing text. Seconds up to just under 61 let a leap second through.
  if (std::sscanf(text.c_str(), "%4d-%2u-%2u %2u:%2u:%lf%n", &year, &month,
                  &day, &hour, &minute, &second, &used) != 6 ||
      static_cast<size_t>(used) != text.size() || year < 1400 || year > 9999 ||
      hour > 23 || minute > 59 || second < 0 || second >= 61) {
    return std::nullopt;
  }
  double days = 0;
  try {
    // The date's constructor checks month and day, leap years included, and throws for a day that
    // does not exist.
    const boost::gregorian::date date(static_cast<unsigned short>(year),
                                      static_cast<unsigned short>(month),
                                      static_cast<unsigned short>(day));
    days =
        static_cast<double>((date - boost::gregorian::date(1970, 1, 1)).days());
  } catch (const std::out_of_range&) {
    return std::nullopt;  // no such day: 2026-02-30
  }
  // No time zone is applied. 1970-01-02 01:00:00.5 gives 25 hours, so 1500 * 60000 + 500 =
  // 90000500.
  const double ms =
      ((days * 24 + hour) * 60 + minute) * 60000.0 + second * 1000.0;
  // A leap second at the end of 9999 would be a time of the year 10000.
  if (ms >= kEndOf9999Ms) return std::nullopt;
  return ms;
}

// Keeps the lowest and highest reading of each bucket, so short peaks survive where averaging
// would flatten them. Points must be in time order, since a bucket is closed as soon as a point of
// another one arrives.
std::vector<Point> Downsample(const std::vector<Point>& points, double t0,
                              double bucket_ms, double gap_ms) {
  std::vector<Point> out;
  if (points.empty()) return out;
  out.reserve(bucket_ms > 0 ? 4096 : points.size() + 16);
  size_t low = 0;
  size_t high = 0;
  long long bucket = BucketOf(points[0].t, t0, bucket_ms);
  const auto flush = [&] {
    // Written in index order, which is time order, whichever extreme came first: 20, 25, 18, 22
    // leave 25 and then 18. A bucket of one reading, or of equal ones, leaves one point.
    const size_t a = std::min(low, high);
    const size_t b = std::max(low, high);
    out.push_back(points[a]);
    if (b != a) out.push_back(points[b]);
  };
  for (size_t i = 1; i < points.size(); ++i) {
    const bool gap = points[i].t - points[i - 1].t > gap_ms;
    const long long here = BucketOf(points[i].t, t0, bucket_ms);
    // A gap closes the bucket even when both readings fall in it, so no extreme is chosen across a
    // break. Without a bucket width each point is flushed by itself and all are kept.
    if (bucket_ms <= 0 || gap || here != bucket) {
      flush();
      // The NaN point is what breaks the line: readings at 10000 and 40000 with a gap between them
      // get one at 25000.
      if (gap) out.push_back({(points[i - 1].t + points[i].t) / 2, kNaN});
      low = high = i;
      bucket = here;
      continue;
    }
    if (points[i].value < points[low].value) low = i;
    if (points[i].value > points[high].value) high = i;
  }
  // The loop flushes a bucket only on meeting the next, so the last one is still pending.
  flush();
  return out;
}

// Times must ascend, and values is either empty or as long as times. A merged mark keeps the time
// of its first event, their number and their greatest value. Callers compare the result's size
// with the input's to tell whether anything was merged.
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
    // The initial bucket of 0 means nothing until a mark exists, hence the test for empty.
    if (out.empty() || here != bucket) {
      out.push_back({times[i], 1, value_of(i)});
      bucket = here;
      continue;
    }
    Mark& mark = out.back();
    ++mark.count;
    const double value = value_of(i);
    // A missing value gives way to the first number and never replaces one: 3, NaN, 7 make a count
    // of 3 with value 7.
    if (std::isnan(mark.value) || value > mark.value) mark.value = value;
  }
  return out;
}

ValueRange AxisRange(const Stats& readings) {
  if (readings.count == 0) return {};
  // At least 0.5 each side, so a flat series still gets an axis with height: 20 to 30 becomes 19.2
  // to 30.8, and a constant 21 becomes 20.5 to 21.5.
  const double pad = std::max((readings.max - readings.min) * 0.08, 0.5);
  return {readings.min - pad, readings.max + pad};
}

std::vector<Outage> ReduceOutages(const std::vector<Outage>& spans,
                                  double bucket_ms, size_t one_by_one) {
  if (spans.size() <= one_by_one || bucket_ms <= 0) return spans;
  std::vector<Outage> out;
  // Spans that start in one bucket are one, unless it is as long as one.
  for (const Outage& span : spans) {
    // Both the span and the merged one must be shorter than a bucket, so a long outage stays
    // separate. Only the latest result is compared, which needs spans ordered by their start.
    if (!out.empty() &&
        std::floor(span.from / bucket_ms) ==
            std::floor(out.back().from / bucket_ms) &&
        out.back().to - out.back().from < bucket_ms &&
        span.to - span.from < bucket_ms) {
      Outage& merged = out.back();
      // Spans may overlap, so the later end is kept. down_ms adds up the outages themselves: with
      // a 60000 ms bucket, 0 to 5000 and 20000 to 30000 merge into 0 to 30000 with 15000 down.
      merged.to = std::max(merged.to, span.to);
      merged.count += span.count;
      merged.rounds += span.rounds;
      merged.down_ms += span.down_ms;
      merged.open = merged.open || span.open;
      // A span without a last round leaves the known one standing.
      if (span.last_round > 0) merged.last_round = span.last_round;
      continue;
    }
    out.push_back(span);
  }
  return out;
}

// An entry without a settings object, or a mode other than the two below, has no limits to draw
// and gives an empty list.
std::vector<Limit> LimitsOf(const Json::Value& entry) {
  std::vector<Limit> out;
  if (!entry.isObject() || !entry["settings"].isObject()) return out;
  const Json::Value& settings = entry["settings"];
  const int mode = ReportingModeOf(settings);
  try {
    if (mode == config::kThresholdMapMode) {
      std::map<config::ThresholdKind, config::ThresholdMap> maps;
      // All maps are read before any limit is made, so settings that throw here leave the list
      // empty, not half filled.
      config::ReadThresholdMaps(
          settings, [&](config::ThresholdKind kind) -> config::ThresholdMap& {
            // Creates the kind's map on first request; references into a std::map stay valid as
            // other kinds are added.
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
          // A code needs a numeric limit in the host table; one without it gets no line.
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

}  // namespace bench::report
