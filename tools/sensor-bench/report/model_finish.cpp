// `sensor-bench report`: the end of the model, once every line is in: the
// run and its buses, and each device's summary and reduced series, built
// in named steps (dating what came undated, the readings in time order,
// the marks, the change reports, the alarm spans; the outages and why
// there was no reading are model_outages.cpp's).
#include "tools/sensor-bench/report/model.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "tools/sensor-bench/report/model_parts.h"

namespace bench::report {

using model_parts::kNaN;

namespace {

// The reading spacing beyond which the line breaks: two and a half times
// the usual one, and never less than two seconds (traces date by seconds).
double GapThreshold(const std::vector<double>& times) {
  // A single reading has no spacing to measure. An infinite threshold is never exceeded, so the
  // line is never broken.
  if (times.size() < 2) return std::numeric_limits<double>::infinity();
  std::vector<double> steps;
  steps.reserve(times.size() - 1);
  for (size_t i = 1; i < times.size(); ++i) {
    steps.push_back(times[i] - times[i - 1]);
  }
  // The middle step, not the mean, so that a few long silences do not stretch the usual spacing.
  // Steps of 1000, 1000, 1000 and 60000 ms give 1000 here, where the mean would be 15750.
  // nth_element puts just this one element in its sorted place, which is all that is read.
  auto middle = steps.begin() + static_cast<long>(steps.size() / 2);
  std::nth_element(steps.begin(), middle, steps.end());
  // Steps of 10000 ms break the line beyond 25000; steps of 500 would give 1250 and are raised to
  // 2000.
  return std::max(2.5 * *middle, 2000.0);
}

// The config's limit of an alarm raised at `value`: the limit whose id
// begins the alarm's, of its level and quantity, on the side the value is.
double LimitOf(const std::vector<Limit>& limits, const AlarmSpan& span) {
  // NaN stands for no matching limit, and is also how the loop knows it has no fallback yet.
  double found = kNaN;
  for (const Limit& limit : limits) {
    // An empty limit id would be a prefix of every alarm id, so it is passed over rather than
    // matched.
    if (limit.humidity != span.humidity || limit.level != span.level ||
        limit.id.empty() ||
        span.id.compare(0, limit.id.size(), limit.id) != 0) {
      continue;
    }
    const bool beyond =
        limit.upper ? span.value >= limit.limit : span.value <= limit.limit;
    // The first match is kept as a fallback; a limit the value has reached replaces it and ends
    // the search. With an upper limit of 30 and a lower one of 10, both matching, a value of 8
    // first takes 30 and then settles on 10.
    if (beyond || std::isnan(found)) found = limit.limit;
    if (beyond) break;
  }
  return found;
}

// A span of an alarm from its raise, with the config's limit of it.
AlarmSpan RaisedSpan(const AlarmMark& alarm, double value,
                     const std::vector<Limit>& limits) {
  AlarmSpan span;
  span.from = alarm.t;
  span.humidity = alarm.humidity;
  span.level = alarm.level;
  span.id = alarm.id;
  span.signal = alarm.signal;
  span.text = alarm.text;
  span.value = value;
  // LimitOf reads the span's humidity, level, id and value, so this comes after they are set.
  span.limit = LimitOf(limits, span);
  return span;
}

}  // namespace

// Needs run_.end, which Finish sets just before, and must run before any FinishDevice, because the
// outages and the reason for no reading are looked up in run_.buses.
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
    // Indexing creates the bus when no line of that name was seen; otherwise the device joins the
    // existing one. Either way the loop below copies it to the run.
    BusReport& bus = buses_[port.asString()].report;
    bus.name = port.asString();
    bus.devs.push_back(dev);
  }
  for (auto& [name, bus] : buses_) {
    // Still down when the input stopped: the span is closed at the end of the run, which
    // PortDownOutage recognises and marks as open.
    if (bus.down_since) {
      bus.report.down.push_back({*bus.down_since, run_.end});
      bus.down_since.reset();
    }
    run_.buses.push_back(bus.report);
  }
}

// Works in a fixed order: configs are filled in first because FinishBuses takes ports from them,
// then the run is bounded, then the buses, then each device. The reports are moved out of the
// builder, so it is finished once.
std::vector<DeviceReport> ModelBuilder::Finish(size_t buckets,
                                               size_t one_by_one) {
  // A config given for a device the input never mentions still shows.
  for (const auto& [dev, entry] : given_configs_) Of(dev);
  for (auto& [dev, device] : devices_) {
    // A config the input itself carried wins; the given one only fills a blank.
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

// The steps share the device's lists and depend on their order: times are dated before anything
// sorts them, events are counted before lists are cut, and alarms are spanned before they are cut
// and moved away.
void ModelBuilder::FinishDevice(Device& device, size_t buckets,
                                size_t one_by_one) {
  DeviceReport& report = device.report;
  report.limits = LimitsOf(report.config);
  DateUndated(device);
  const Ordered readings = InTimeOrder(device);
  CountEvents(device, readings.times.size());
  // AxisOf also sets report.bucket_ms when the readings need reducing, so it precedes both
  // Downsample calls.
  const MarkAxis axis = AxisOf(device, readings.times, buckets, one_by_one);
  const double gap = GapThreshold(readings.times);
  report.temperature_shown =
      Downsample(readings.temperature, axis.t0, report.bucket_ms, gap);
  report.humidity_shown =
      Downsample(readings.humidity, axis.t0, report.bucket_ms, gap);
  ShowMarks(device, axis);
  ShowChangeReports(device, axis);
  SpanAlarms(device);
  report.outages = OutagesOf(device);
  // Merged about per pixel of a chart: a third of the buckets.
  report.outages_shown =
      ReduceOutages(report.outages, 3 * axis.bucket_ms, one_by_one);
  // WhyNoReading looks through report.outages for a port left down, so the outages must already be
  // there.
  if (report.readings == 0) {
    report.no_reading_reason = WhyNoReading(device);
  }
  // Cut only now, as CountEvents and SpanAlarms need the whole list. The shown and the not shown
  // add up to alarm_changes.
  if (device.alarms.size() > kAlarmsShown) {
    report.alarms_not_shown = device.alarms.size() - kAlarmsShown;
    device.alarms.resize(kAlarmsShown);
  }
  report.alarms_shown = std::move(device.alarms);
}

// NaN marks an undated time. It compares false with everything, which would upset the sorts and
// the min and max searches that follow, so each becomes the first dated time, or 0 when there is
// none. Values are changed in place, keeping the lists that run parallel to these times aligned.
void ModelBuilder::DateUndated(Device& device) const {
  const double first = first_ ? *first_ : 0.0;
  const auto dated = [first](std::vector<double>& times) {
    for (double& t : times) {
      if (std::isnan(t)) t = first;
    }
  };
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
}

ModelBuilder::Ordered ModelBuilder::InTimeOrder(Device& device) {
  DeviceReport& report = device.report;
  // Readings in time order (a wall clock may have been set back).
  std::vector<size_t> order(device.times.size());
  // Indexes are sorted instead of the readings: times, temperatures and humidities stay parallel,
  // and device.times keeps its arrival order, which the outages rely on when they index it by
  // readings_before.
  std::iota(order.begin(), order.end(), 0);
  // Stable, so readings with the same stamp stay in arrival order: times 3000, 1000, 1000 give the
  // order 1, 2, 0.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return device.times[a] < device.times[b];
  });
  Ordered out;
  out.temperature.reserve(order.size());
  out.humidity.reserve(order.size());
  out.times.reserve(order.size());
  for (const size_t i : order) {
    const double t = device.times[i];
    const double value_t = device.temperatures[i];
    const double value_h = device.humidities[i];
    report.temperature.Add(value_t);
    report.humidity.Add(value_h);
    out.temperature.push_back({t, value_t});
    out.humidity.push_back({t, value_h});
    const std::vector<double>& times = out.times;
    // Strictly greater, so the earliest of equally long gaps is kept. Times 0, 1000, 5000, 6000
    // give the gap from 1000 to 5000; a single reading gives none.
    if (!times.empty() && (!report.longest_gap ||
                           t - times.back() > report.longest_gap->to -
                                                  report.longest_gap->from)) {
      report.longest_gap = Gap{times.back(), t};
    }
    out.times.push_back(t);
  }
  if (!out.times.empty()) {
    report.first = out.times.front();
    report.last = out.times.back();
  }
  report.temperature_range = AxisRange(report.temperature);
  report.humidity_range = AxisRange(report.humidity);
  return out;
}

void ModelBuilder::CountEvents(Device& device, size_t readings) {
  DeviceReport& report = device.report;
  report.readings = readings;
  report.timeouts = device.timeouts.size();
  report.refused = device.refused.size();
  report.spikes = device.spikes.size();
  report.alarm_changes = device.alarms.size();
  report.change_reports = device.changes.size();
}

ModelBuilder::MarkAxis ModelBuilder::AxisOf(Device& device,
                                            const std::vector<double>& times,
                                            size_t buckets,
                                            size_t one_by_one) const {
  DeviceReport& report = device.report;
  const double first = first_ ? *first_ : 0.0;
  double t0 = times.empty() ? first : times.front();
  double t1 = times.empty() ? first : times.back();
  // Timeouts and refusals can lie before the first reading or after the last, or be all there is,
  // so they widen the span that is divided into buckets.
  for (const auto* marks : {&device.timeouts, &device.refused}) {
    if (!marks->empty()) {
      t0 = std::min(t0, *std::min_element(marks->begin(), marks->end()));
      t1 = std::max(t1, *std::max_element(marks->begin(), marks->end()));
    }
  }
  // Downsample keeps up to two points per bucket, so up to twice the bucket count is left whole.
  // With 500 buckets, 1500 readings over 1000000 ms get buckets of 2000 ms.
  if (times.size() > 2 * buckets && buckets > 0) {
    report.bucket_ms = std::max(1.0, (t1 - t0) / static_cast<double>(buckets));
  }
  MarkAxis axis;
  axis.t0 = t0;
  // Marks need a width even when the readings are shown whole. It is at least 1 ms, because
  // ReduceMarks takes a width of 0 as an order not to merge.
  axis.bucket_ms =
      report.bucket_ms > 0
          ? report.bucket_ms
          : std::max(1.0, (t1 - t0) / static_cast<double>(
                                          std::max<size_t>(buckets, 1)));
  axis.one_by_one = one_by_one;
  return axis;
}

void ModelBuilder::ShowMarks(Device& device, const MarkAxis& axis) {
  DeviceReport& report = device.report;
  // ReduceMarks compares a time only with the latest bucket, so times must ascend for neighbours
  // to merge.
  std::sort(device.timeouts.begin(), device.timeouts.end());
  std::stable_sort(device.refused_marks.begin(), device.refused_marks.end(),
                   [](const Mark& a, const Mark& b) { return a.t < b.t; });
  std::vector<double> refused;
  refused.reserve(device.refused_marks.size());
  for (const Mark& mark : device.refused_marks) refused.push_back(mark.t);
  report.timeouts_shown = ReduceMarks(device.timeouts, {}, axis.t0,
                                      axis.bucket_ms, axis.one_by_one);
  report.refused_shown =
      ReduceMarks(refused, {}, axis.t0, axis.bucket_ms, axis.one_by_one);
  // Equal sizes mean nothing was merged, so the full marks, sorted the same way, can replace the
  // bare ones.
  if (report.refused_shown.size() == refused.size()) {
    report.refused_shown = device.refused_marks;  // one by one: say each
  }
  report.spikes_shown = ReduceMarks(device.spikes, device.spike_values, axis.t0,
                                    axis.bucket_ms, axis.one_by_one);
  // Only when each mark is one spike does index i mean the same spike in all these lists.
  if (report.spikes_shown.size() == device.spikes.size()) {
    for (size_t i = 0; i < device.spikes.size(); ++i) {
      report.spikes_shown[i].shown = device.spike_shown[i];
      report.spikes_shown[i].round = device.spike_rounds[i];
    }
  }
}

void ModelBuilder::ShowChangeReports(Device& device, const MarkAxis& axis) {
  DeviceReport& report = device.report;
  // Marked on the chart of their quantity, listed.
  for (const bool on_humidity : {false, true}) {
    std::vector<double> at;
    std::vector<double> values;
    std::vector<int> rows;
    for (size_t i = 0; i < device.changes.size(); ++i) {
      const ChangeReport& change = device.changes[i];
      if (change.humidity != on_humidity) continue;
      at.push_back(change.t);
      values.push_back(change.value);
      // The row is the change's place among the changes of both quantities, as in
      // change_reports_listed; -1 says it falls beyond the listed ones.
      rows.push_back(i < kRowsListed ? static_cast<int>(i) : -1);
    }
    std::vector<Mark>& shown = report.changes_shown[on_humidity ? 1 : 0];
    shown = ReduceMarks(at, values, axis.t0, axis.bucket_ms, axis.one_by_one);
    // A merged mark stands for several changes and has no single row, so rows are given only when
    // none were merged.
    if (shown.size() == rows.size()) {
      for (size_t i = 0; i < rows.size(); ++i) shown[i].row = rows[i];
    }
  }
  // Cut after the marks are made, so the charts still count the changes that are not listed.
  if (device.changes.size() > kRowsListed) device.changes.resize(kRowsListed);
  report.change_reports_listed = std::move(device.changes);
}

void ModelBuilder::SpanAlarms(Device& device) const {
  // From each raise to its clear, or to the end of the run.
  std::map<std::string, size_t> open;
  std::vector<AlarmSpan>& spans = device.report.alarm_spans;
  for (size_t i = 0; i < device.alarms.size(); ++i) {
    const AlarmMark& alarm = device.alarms[i];
    // The level is part of the key, so one id raised at two levels has two spans open side by
    // side.
    const std::string key = alarm.id + "/" + std::to_string(alarm.level);
    if (alarm.raised) {
      // An index, not a pointer, since push_back may move the spans.
      open[key] = spans.size();
      spans.push_back(
          RaisedSpan(alarm, device.alarm_values[i], device.report.limits));
    } else if (const auto raised = open.find(key); raised != open.end()) {
      // The clear frees the key, so the next raise starts a new span. A clear with no open raise
      // is ignored.
      spans[raised->second].to = alarm.t;
      open.erase(raised);
    }
  }
  for (const auto& [key, index] : open) {
    // Never before the raise, even if that is dated after the end of the run.
    spans[index].to = std::max(run_.end, spans[index].from);
    spans[index].active_at_end = true;
  }
  // Cut last, because the open alarms are held as indexes into the whole list.
  if (spans.size() > kAlarmsShown) spans.resize(kAlarmsShown);
}

}  // namespace bench::report
