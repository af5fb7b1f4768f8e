// `sensor-bench report`: the page's chart data, the JSON its script draws
// from: numbers only (with the fixed labels of the charts), each device's
// reduced series, marks, alarm spans and outages.
#include "tools/sensor-bench/report/page.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "tools/sensor-bench/report/page_parts.h"

namespace bench::report {

namespace {

// A JSON number for the chart data, or null.
void JsonNumber(std::ostream& out, double value, const char* format) {
  // JSON has no NaN or infinity, and printf would write "nan" or "inf", which breaks the whole
  // REPORT literal.
  if (!std::isfinite(value)) {
    out << "null";
    return;
  }
  char text[64];
  // The format must take exactly one double, as nothing else is passed to it.
  std::snprintf(text, sizeof text, format, value);
  out << text;
}

// Writes [time, value] pairs in the order given; an empty list becomes [].
void PointsJson(std::ostream& out, const std::vector<Point>& points) {
  out << '[';
  for (size_t i = 0; i < points.size(); ++i) {
    if (i > 0) out << ',';
    out << '[';
    // Times go out as whole milliseconds: "%.6g" would turn 1766026288000 into 1.76603e+12 and
    // lose the minutes. Values do with six significant digits, so 23.456789 becomes 23.4568.
    JsonNumber(out, std::round(points[i].t), "%.0f");
    out << ',';
    JsonNumber(out, points[i].value, "%.6g");
    out << ']';
  }
  out << ']';
}

// An entry is [time, value, count], or [time, count] without with_value, so the later positions
// shift by one between the two forms. A mark with a count of 1 has five more items: round, kind,
// code, shown value and row. Whoever reads the array must know which form it was given.
void MarksJson(std::ostream& out, const std::vector<Mark>& marks,
               bool with_value) {
  out << '[';
  for (size_t i = 0; i < marks.size(); ++i) {
    if (i > 0) out << ',';
    out << '[';
    JsonNumber(out, std::round(marks[i].t), "%.0f");
    out << ',';
    if (with_value) {
      JsonNumber(out, marks[i].value, "%.6g");
      out << ',';
    }
    out << marks[i].count;
    // What a mark shown alone says on hover.
    if (marks[i].count == 1) {
      out << ',' << marks[i].round << ',' << marks[i].kind << ','
          << marks[i].code << ',';
      JsonNumber(out, marks[i].shown, "%.6g");
      out << ',' << marks[i].row;
    }
    out << ']';
  }
  out << ']';
}

// [from, to, level, active at the end, its row, value, limit]
void AlarmSpansJson(std::ostream& out, const std::vector<AlarmSpan>& spans,
                    bool humidity) {
  // Temperature and humidity spans share one list, and this writes those of one quantity.
  out << '[';
  bool first = true;
  for (size_t i = 0; i < spans.size(); ++i) {
    const AlarmSpan& span = spans[i];
    if (span.humidity != humidity) continue;
    // The index cannot decide the comma here: if span 0 is of the other quantity, span 1 is the
    // first one written and a test on i would put a comma in front of it.
    if (!first) out << ',';
    first = false;
    out << '[';
    JsonNumber(out, std::round(span.from), "%.0f");
    out << ',';
    JsonNumber(out, std::round(span.to), "%.0f");
    // The row is the index in the unfiltered list, the same number WriteAlarmSpans writes as
    // data-row. That table ends after kRowsListed rows, so a later span gets -1 for no row.
    out << ',' << span.level << ',' << (span.active_at_end ? 1 : 0) << ','
        << (i < kRowsListed ? static_cast<long>(i) : -1L) << ',';
    JsonNumber(out, span.value, "%.6g");
    out << ',';
    JsonNumber(out, span.limit, "%.6g");
    out << ']';
  }
  out << ']';
}

// [from, to, cause, code, rounds, first round, last round, open, count,
// down ms]
void OutagesJson(std::ostream& out, const std::vector<Outage>& outages) {
  out << '[';
  for (size_t i = 0; i < outages.size(); ++i) {
    const Outage& outage = outages[i];
    if (i > 0) out << ',';
    out << '[';
    JsonNumber(out, std::round(outage.from), "%.0f");
    out << ',';
    JsonNumber(out, std::round(outage.to), "%.0f");
    // A merged span says only how many and how long.
    const bool alone = outage.count == 1;
    // The cause goes out as its enum number, which WriteTimeline also uses in its cause-N class.
    // Renumbering the enum changes both. A merged span has 0 for its first and last round.
    out << ',' << static_cast<int>(outage.cause) << ',' << outage.code << ','
        << outage.rounds << ',' << (alone ? outage.first_round : 0) << ','
        << (alone ? outage.last_round : 0) << ',' << (outage.open ? 1 : 0)
        << ',' << outage.count << ',';
    JsonNumber(out, std::round(outage.down_ms), "%.0f");
    out << ']';
  }
  out << ']';
}

// A chart's limit lines: {upper, level, limit, recovery}.
void LimitsJson(std::ostream& out, const std::vector<Limit>& limits,
                bool humidity) {
  // Limits are filtered by quantity like the alarm spans, with the same flag for the comma. A
  // limit or recovery value that is not finite is written as null.
  out << '[';
  bool first = true;
  for (const Limit& limit : limits) {
    if (limit.humidity != humidity) continue;
    if (!first) out << ',';
    first = false;
    out << "{\"upper\":" << (limit.upper ? "true" : "false")
        << ",\"level\":" << limit.level << ",\"limit\":";
    JsonNumber(out, limit.limit, "%.6g");
    out << ",\"recovery\":";
    JsonNumber(out, limit.recovery, "%.6g");
    out << '}';
  }
  out << ']';
}

// A chart's alarm changes: [time, raised].
void AlarmsJson(std::ostream& out, const std::vector<AlarmMark>& alarms,
                bool humidity) {
  // The entries carry no level or id; those are found in the table WriteAlarms makes from the same
  // list.
  out << '[';
  bool first = true;
  for (const AlarmMark& alarm : alarms) {
    if (alarm.humidity != humidity) continue;
    if (!first) out << ',';
    first = false;
    out << '[';
    JsonNumber(out, std::round(alarm.t), "%.0f");
    out << ',' << (alarm.raised ? "true" : "false") << ']';
  }
  out << ']';
}

// One chart of a device: the temperature's or the humidity's.
void ChartJson(std::ostream& out, const DeviceReport& device, const char* key) {
  // The first letter alone picks the quantity, so a key that does not start with 'h' is treated as
  // temperature. The key is written into the JSON unescaped and must be plain text.
  const bool humidity = key[0] == 'h';
  out << "{\"key\":\"" << key << "\",\"element\":\""
      << page_parts::ChartId(device, key) << "\",\"label\":\""
      << (humidity ? "humidity (%RH)" : "temperature (\\u00b0C)")
      << "\",\"points\":";
  PointsJson(out, humidity ? device.humidity_shown : device.temperature_shown);
  out << ",\"limits\":";
  LimitsJson(out, device.limits, humidity);
  out << ",\"alarms\":";
  AlarmsJson(out, device.alarms_shown, humidity);
  out << ",\"spans\":";
  AlarmSpansJson(out, device.alarm_spans, humidity);
  out << ",\"changes\":";
  // Index 0 holds the temperature's change reports and index 1 the humidity's.
  MarksJson(out, device.changes_shown[humidity ? 1 : 0], true);
  const ValueRange& range =
      humidity ? device.humidity_range : device.temperature_range;
  out << ",\"range\":[";
  // A bound that is not finite becomes null, so the range keeps two items.
  JsonNumber(out, range.low, "%.6g");
  out << ',';
  JsonNumber(out, range.high, "%.6g");
  out << "]}";
}

}  // namespace

// Builds the JSON by hand, each function writing one complete value and its caller the commas
// between them. Both charts are written even for a device without readings, although WriteDevice
// places no chart elements for it, so an element named here may be absent from the page.
std::string ChartData(const std::vector<DeviceReport>& devices) {
  std::ostringstream out;
  out << "{\"devices\":[";
  for (size_t d = 0; d < devices.size(); ++d) {
    const DeviceReport& device = devices[d];
    if (d > 0) out << ',';
    out << "{\"dev\":" << device.dev << ",\"charts\":[";
    ChartJson(out, device, "temperature");
    out << ',';
    ChartJson(out, device, "humidity");
    out << "],\"refused\":";
    // Refused frames go without a value, so their entries are one item shorter than those of the
    // spikes.
    MarksJson(out, device.refused_shown, false);
    out << ",\"spikes\":";
    MarksJson(out, device.spikes_shown, true);
    out << ",\"outages\":";
    OutagesJson(out, device.outages_shown);
    out << '}';
  }
  out << "]}";
  return out.str();
}

}  // namespace bench::report
