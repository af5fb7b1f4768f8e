#include "tools/sensor-bench/report/page.h"

#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>

#include <json/value.h>
#include <json/writer.h>
#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "tools/sensor-bench/report/page_assets.h"
#include "tools/sensor-bench/shared/settings_view.h"
#include "tools/sensor-bench/shared/strict_json.h"

namespace bench::report {

namespace {

constexpr const char* kLegend = R"HTML(<div class="legend">
<span><i class="swatch" style="border-color:#c62828;border-top-style:dashed"></i>alarm limit</span>
<span><i class="swatch" style="border-color:#2e7d32;border-top-style:dotted"></i>recovery value</span>
<span><i class="band level-1"></i><i class="band level-2"></i><i class="band level-3"></i>alarm active (level 1, 2, 3 and above)</span>
<span><i class="band unavailable"></i>unavailable: no reading</span>
<span><i class="tick" style="background:#7b1fa2"></i>refused frame</span>
<span><i class="dot" style="background:#d81b60"></i>held spike: the sensor's own value (&#9650; above the axis)</span>
<span><i class="diamond"></i>change report</span>
</div>
)HTML";

std::string Number(double value, const char* format = "%.2f") {
  if (!std::isfinite(value)) return "&ndash;";
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A JSON number for the chart data, or null.
void JsonNumber(std::ostream& out, double value, const char* format) {
  if (!std::isfinite(value)) {
    out << "null";
    return;
  }
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  out << text;
}

void Row(std::ostream& out, const std::string& name, const std::string& value) {
  out << "<tr><th>" << name << "</th><td class=\"n\">" << value
      << "</td></tr>\n";
}

std::string Count(uint64_t n) { return std::to_string(n); }

// "v11, mode 5, port emulated:room", from the config entry.
std::string DeviceLine(const DeviceReport& device) {
  if (device.config.isNull()) return "config not recorded";
  const Json::Value& settings = device.config["settings"];
  std::string text =
      "sensor version " + std::to_string(SensorVersion(settings)) +
      ", reporting mode " + std::to_string(ReportingModeOf(settings));
  if (device.config["port"].isString()) {
    text += ", port " + device.config["port"].asString();
  }
  if (Simulated(settings)) text += ", simulated";
  return text;
}

void WriteSummary(std::ostream& out, const DeviceReport& device) {
  out << "<div class=\"tables\">\n<table class=\"summary\">\n";
  out << "<tr><th></th><th>count</th></tr>\n";
  Row(out, "rounds", Count(device.rounds));
  Row(out, "readings", Count(device.readings));
  // Each round without a reading once, under its cause.
  Row(out, "failed rounds: no answer", Count(device.failed.no_answer));
  Row(out, "failed rounds: garbled answer", Count(device.failed.bad_frame));
  Row(out, "failed rounds: exception response", Count(device.failed.exception));
  Row(out, "errors (operations that threw)", Count(device.errors));
  Row(out, "spikes held", Count(device.spikes));
  Row(out, "alarm changes (raised or cleared)", Count(device.alarm_changes));
  Row(out, "change reports", Count(device.change_reports));
  out << "</table>\n<table class=\"summary\">\n"
      << "<tr><th>line events, as the run's summary counts them</th>"
         "<th>count</th></tr>\n";
  Row(out, "timeouts (no answer)", Count(device.timeouts));
  Row(out, "refused frames (bad, late, exception)", Count(device.refused));
  out << "<tr><td colspan=\"2\" class=\"note\">a garbled answer is "
         "followed<br>by its round's timeout</td></tr>\n";
  out << "</table>\n<table class=\"summary\">\n"
      << "<tr><th></th><th>minimum</th><th>mean</th><th>maximum</th></tr>\n";
  const auto stats = [&](const char* name, const Stats& s) {
    const bool any = s.count > 0;
    out << "<tr><th>" << name << "</th><td class=\"n\">"
        << (any ? Number(s.min) : "&ndash;") << "</td><td class=\"n\">"
        << (any ? Number(s.Mean()) : "&ndash;") << "</td><td class=\"n\">"
        << (any ? Number(s.max) : "&ndash;") << "</td></tr>\n";
  };
  stats("temperature (&deg;C)", device.temperature);
  stats("humidity (%RH)", device.humidity);
  out << "</table>\n<table class=\"summary\">\n";
  if (device.readings > 0) {
    Row(out, "first reading", TimeText(device.first));
    Row(out, "last reading", TimeText(device.last));
  }
  if (device.longest_gap) {
    Row(out, "longest gap between readings",
        Duration(device.longest_gap->to - device.longest_gap->from) + " (" +
            TimeText(device.longest_gap->from) + " to " +
            TimeText(device.longest_gap->to) + ")");
  }
  double unavailable = 0;
  for (const Outage& outage : device.outages) unavailable += outage.down_ms;
  if (!device.outages.empty()) {
    Row(out, "unavailable (no reading)",
        Duration(unavailable) + " in " + Count(device.outages.size()) +
            (device.outages.size() == 1 ? " span" : " spans"));
  }
  out << "</table>\n</div>\n";
}

// "level 2 alarm 911643001001 (温度) raised 2026-12-18 02:51:28, still
// active": said above the charts, since it is what the owner must act on.
void WriteActiveAlarms(std::ostream& out, const DeviceReport& device) {
  for (const AlarmSpan& span : device.alarm_spans) {
    if (!span.active_at_end) continue;
    out << "<p class=\"active-alarm level-" << std::min(span.level, 3)
        << "\">level " << span.level << " alarm " << EscapeHtml(span.id) << " ("
        << EscapeHtml(span.signal) << ") raised " << TimeText(span.from)
        << ", still active</p>\n";
  }
}

const char* CauseText(Cause cause) {
  switch (cause) {
    case Cause::kBadFrame:
      return "garbled answer";
    case Cause::kException:
      return "exception response";
    case Cause::kPortDown:
      return "port down";
    default:
      return "no answer";
  }
}

// A line across the run: the spans it was unavailable, each saying what and
// how long on hover.
void WriteTimeline(std::ostream& out, const RunReport& run,
                   const std::vector<Outage>& spans, const char* what) {
  const double length = std::max(run.end - run.start, 1.0);
  out << "<div class=\"timeline\" role=\"img\" aria-label=\"" << what << "\">";
  for (const Outage& span : spans) {
    const double left = std::clamp((span.from - run.start) / length, 0.0, 1.0);
    const double right = std::clamp((span.to - run.start) / length, 0.0, 1.0);
    char style[96];
    std::snprintf(style, sizeof style, "left:%.3f%%;width:%.3f%%", left * 100,
                  std::max(right - left, 0.002) * 100);
    out << "<i class=\"down cause-" << static_cast<int>(span.cause)
        << "\" style=\"" << style << "\" title=\"" << CauseText(span.cause);
    if (span.count > 1) out << ", " << span.count << " spans";
    out << ": " << Duration(span.down_ms) << " from " << TimeText(span.from)
        << (span.open ? " to the end of the run" : " to " + TimeText(span.to))
        << "\"></i>";
  }
  out << "</div>\n<div class=\"timeline-axis\"><span>" << TimeText(run.start)
      << "</span><span>" << TimeText(run.end) << "</span></div>\n";
}

void WriteAlarmSpans(std::ostream& out, const DeviceReport& device) {
  if (device.alarm_spans.empty()) return;
  out << "<details open><summary>alarms (" << device.alarm_spans.size()
      << ")</summary>\n<table class=\"alarms\" id=\"alarms-" << device.dev
      << "\">\n<tr><th>level</th><th>alarm</th><th>signal</th><th>raised</th>"
         "<th>cleared</th><th>active for</th><th>value</th><th>limit</th>"
         "<th>text</th></tr>\n";
  for (size_t i = 0; i < device.alarm_spans.size() && i < kRowsListed; ++i) {
    const AlarmSpan& span = device.alarm_spans[i];
    out << "<tr data-row=\"" << i << "\"><td>" << span.level << "</td><td>"
        << EscapeHtml(span.id) << "</td><td>" << EscapeHtml(span.signal)
        << "</td><td>" << TimeText(span.from) << "</td><td>"
        << (span.active_at_end ? std::string("still active")
                               : TimeText(span.to))
        << "</td><td class=\"n\">" << Duration(span.to - span.from)
        << "</td><td class=\"n\">" << Number(span.value, "%g")
        << "</td><td class=\"n\">" << Number(span.limit, "%g") << "</td><td>"
        << EscapeHtml(span.text) << "</td></tr>\n";
  }
  out << "</table>\n";
  if (device.alarm_spans.size() > kRowsListed) {
    out << "<p class=\"note\">the first " << kRowsListed << " of "
        << device.alarm_spans.size() << " are listed</p>\n";
  }
  out << "</details>\n";
}

void WriteChangeReports(std::ostream& out, const DeviceReport& device) {
  if (device.change_reports == 0) return;
  out << "<details><summary>change reports (" << device.change_reports
      << ")</summary>\n<table class=\"alarms\" id=\"changes-" << device.dev
      << "\">\n<tr><th>time</th><th>signal</th><th>value</th></tr>\n";
  for (size_t i = 0; i < device.change_reports_listed.size(); ++i) {
    const ChangeReport& change = device.change_reports_listed[i];
    out << "<tr data-row=\"" << i << "\"><td>" << TimeText(change.t)
        << "</td><td>" << EscapeHtml(change.id) << "</td><td class=\"n\">"
        << Number(change.value) << "</td></tr>\n";
  }
  out << "</table>\n";
  if (device.change_reports > kRowsListed) {
    out << "<p class=\"note\">the first " << kRowsListed << " of "
        << device.change_reports << " are listed</p>\n";
  }
  out << "</details>\n";
}

void WriteAlarms(std::ostream& out, const DeviceReport& device) {
  if (device.alarms_shown.empty()) return;
  constexpr size_t kRows = 100;
  out << "<details><summary>alarm changes (" << device.alarm_changes
      << ")</summary>\n<table class=\"alarms\">\n"
      << "<tr><th>time</th><th>change</th><th>level</th><th>alarm</th>"
         "<th>signal</th><th>text</th></tr>\n";
  for (size_t i = 0; i < device.alarms_shown.size() && i < kRows; ++i) {
    const AlarmMark& alarm = device.alarms_shown[i];
    out << "<tr><td>" << TimeText(alarm.t) << "</td><td>"
        << (alarm.raised ? "raised" : "cleared") << "</td><td>" << alarm.level
        << "</td><td>" << EscapeHtml(alarm.id) << "</td><td>"
        << EscapeHtml(alarm.signal) << "</td><td>" << EscapeHtml(alarm.text)
        << "</td></tr>\n";
  }
  out << "</table>\n";
  if (device.alarm_changes > kRows) {
    out << "<p class=\"note\">the first " << kRows << " of "
        << device.alarm_changes << " are listed</p>\n";
  }
  out << "</details>\n";
}

std::string ChartId(const DeviceReport& device, const char* key) {
  return "chart-" + std::to_string(device.dev) + "-" + key;
}

void WriteDevice(std::ostream& out, const DeviceReport& device,
                 const RunReport& run) {
  out << "<section class=\"device\" id=\"dev-" << device.dev << "\">\n<h2>dev "
      << device.dev << "</h2>\n<p class=\"meta\">"
      << EscapeHtml(DeviceLine(device)) << "</p>\n";
  WriteActiveAlarms(out, device);
  WriteSummary(out, device);
  if (device.readings == 0) {
    out << "<p class=\"no-reading\">No reading: "
        << EscapeHtml(device.no_reading_reason) << ".</p>\n";
    WriteTimeline(
        out, run,
        ReduceOutages(device.outages, (run.end - run.start) / 500, 500),
        "the device's rounds over the run");
  } else {
    for (const char* key : {"temperature", "humidity"}) {
      out << "<div class=\"chart\" id=\"" << ChartId(device, key)
          << "\"></div>\n"
          << kLegend;
    }
    out << "<p class=\"note\">";
    if (device.bucket_ms > 0) {
      out << "Shown: the lowest and highest reading of every "
          << Duration(device.bucket_ms)
          << " (the summary counts every reading). ";
    }
    out << "Drag to zoom into a time span (both charts follow), "
           "double-click to zoom out, shift-drag to pan.";
    if (device.alarms_not_shown > 0) {
      out << " The last " << device.alarms_not_shown
          << " alarm changes are not drawn.";
    }
    out << "</p>\n";
  }
  WriteAlarmSpans(out, device);
  WriteAlarms(out, device);
  WriteChangeReports(out, device);
  out << "<details><summary>config</summary>\n<pre class=\"config\">";
  if (device.config.isNull()) {
    out << "The input does not record this device's config; give it with "
           "--config CONFIG.";
  } else {
    out << EscapeHtml(ConfigText(device.config));
  }
  out << "</pre>\n</details>\n</section>\n";
}

void WriteBuses(std::ostream& out, const Page& page) {
  if (page.run.buses.empty()) return;
  out << "<section class=\"buses\">\n<h2>buses</h2>\n";
  for (const BusReport& bus : page.run.buses) {
    out << "<h3>" << EscapeHtml(bus.name)
        << "</h3>\n<table class=\"summary\">\n";
    std::string devices;
    for (const unsigned int dev : bus.devs) {
      if (!devices.empty()) devices += ", ";
      devices += "<a href=\"#dev-" + std::to_string(dev) + "\">" +
                 std::to_string(dev) + "</a>";
    }
    Row(out, "devices", devices);
    if (bus.summarised) {
      Row(out, "transactions", Count(bus.transactions));
      Row(out, "wire time", Duration(bus.wire_ms));
      Row(out, "waiting out timeouts", Duration(bus.timeouts_ms));
      Row(out, "busy share of the interval",
          std::isfinite(bus.busy_share)
              ? Number(bus.busy_share * 100, "%.1f") + " % (interval " +
                    Duration(bus.interval_ms) + ")"
              : std::string("back to back (no interval)"));
    } else {
      Row(out, "transactions, wire time", "not recorded in the input");
    }
    Row(out, "port failures", Count(bus.port_failures));
    if (bus.reopen_failures > 0) {
      Row(out, "failed reopenings", Count(bus.reopen_failures));
    }
    if (bus.never_opened) Row(out, "port", "never opened");
    out << "</table>\n";
    std::vector<Outage> down;
    for (const Gap& span : bus.down) {
      Outage outage;
      outage.from = span.from;
      outage.to = span.to;
      outage.cause = Cause::kPortDown;
      outage.open = span.to >= page.run.end;
      outage.down_ms = span.to - span.from;
      down.push_back(outage);
    }
    WriteTimeline(out, page.run, down, "the port's state over the run");
  }
  out << "</section>\n";
}

void PointsJson(std::ostream& out, const std::vector<Point>& points) {
  out << '[';
  for (size_t i = 0; i < points.size(); ++i) {
    if (i > 0) out << ',';
    out << '[';
    JsonNumber(out, std::round(points[i].t), "%.0f");
    out << ',';
    JsonNumber(out, points[i].value, "%.6g");
    out << ']';
  }
  out << ']';
}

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
  out << '[';
  bool first = true;
  for (size_t i = 0; i < spans.size(); ++i) {
    const AlarmSpan& span = spans[i];
    if (span.humidity != humidity) continue;
    if (!first) out << ',';
    first = false;
    out << '[';
    JsonNumber(out, std::round(span.from), "%.0f");
    out << ',';
    JsonNumber(out, std::round(span.to), "%.0f");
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
    out << ',' << static_cast<int>(outage.cause) << ',' << outage.code << ','
        << outage.rounds << ',' << (alone ? outage.first_round : 0) << ','
        << (alone ? outage.last_round : 0) << ',' << (outage.open ? 1 : 0)
        << ',' << outage.count << ',';
    JsonNumber(out, std::round(outage.down_ms), "%.0f");
    out << ']';
  }
  out << ']';
}

// A string, integer, bool or null as JSON, on one line.
std::string JsonText(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

// A number of a config as its user wrote it: the shortest text that reads
// back as the same double (a config's numbers have at most 15 digits).
void WriteConfigValue(std::ostream& out, const Json::Value& value,
                      const std::string& indent) {
  switch (value.type()) {
    case Json::realValue: {
      const double number = value.asDouble();
      if (!std::isfinite(number)) {
        out << "null";
        break;
      }
      char text[40];
      for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, number);
        if (std::strtod(text, nullptr) == number) break;
      }
      std::string written = text;
      if (written.find_first_of(".eE") == std::string::npos) written += ".0";
      out << written;
      break;
    }
    case Json::arrayValue: {
      if (value.empty()) {
        out << "[]";
        break;
      }
      out << "[";
      for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
        out << (i > 0 ? ", " : "");
        WriteConfigValue(out, value[i], indent);
      }
      out << "]";
      break;
    }
    case Json::objectValue: {
      if (value.empty()) {
        out << "{}";
        break;
      }
      out << "{\n";
      const std::vector<std::string> names = value.getMemberNames();
      for (size_t i = 0; i < names.size(); ++i) {
        out << indent << "  " << JsonText(Json::Value(names[i])) << " : ";
        WriteConfigValue(out, value[names[i]], indent + "  ");
        out << (i + 1 < names.size() ? ",\n" : "\n");
      }
      out << indent << "}";
      break;
    }
    default:
      out << JsonText(value);
  }
}

}  // namespace

std::string ConfigText(const Json::Value& entry) {
  std::ostringstream out;
  WriteConfigValue(out, entry, "");
  return out.str();
}

std::string EscapeHtml(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string InlineScript(std::string script) {
  static const std::regex kEnd("</(script|style)", std::regex::icase);
  script = std::regex_replace(script, kEnd, "<\\/$1");
  static const std::regex kComment("<!--");
  script = std::regex_replace(script, kComment, "<\\!--");
  static const std::regex kSourceMap(
      "(//|/\\*)# sourceMappingURL=[^\\n*]*(\\*/)?");
  return std::regex_replace(script, kSourceMap, "");
}

std::string ScriptSafeJson(const std::string& json) {
  std::string out;
  out.reserve(json.size());
  for (size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80' &&
               (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
      out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string ChartData(const std::vector<DeviceReport>& devices) {
  std::ostringstream out;
  out << "{\"devices\":[";
  for (size_t d = 0; d < devices.size(); ++d) {
    const DeviceReport& device = devices[d];
    if (d > 0) out << ',';
    out << "{\"dev\":" << device.dev << ",\"charts\":[";
    bool first = true;
    for (const char* key : {"temperature", "humidity"}) {
      const bool humidity = key[0] == 'h';
      if (!first) out << ',';
      first = false;
      out << "{\"key\":\"" << key << "\",\"element\":\"" << ChartId(device, key)
          << "\",\"label\":\""
          << (humidity ? "humidity (%RH)" : "temperature (\\u00b0C)")
          << "\",\"points\":";
      PointsJson(out,
                 humidity ? device.humidity_shown : device.temperature_shown);
      out << ",\"limits\":[";
      bool first_limit = true;
      for (const Limit& limit : device.limits) {
        if (limit.humidity != humidity) continue;
        if (!first_limit) out << ',';
        first_limit = false;
        out << "{\"upper\":" << (limit.upper ? "true" : "false")
            << ",\"level\":" << limit.level << ",\"limit\":";
        JsonNumber(out, limit.limit, "%.6g");
        out << ",\"recovery\":";
        JsonNumber(out, limit.recovery, "%.6g");
        out << '}';
      }
      out << "],\"alarms\":[";
      bool first_alarm = true;
      for (const AlarmMark& alarm : device.alarms_shown) {
        if (alarm.humidity != humidity) continue;
        if (!first_alarm) out << ',';
        first_alarm = false;
        out << '[';
        JsonNumber(out, std::round(alarm.t), "%.0f");
        out << ',' << (alarm.raised ? "true" : "false") << ']';
      }
      out << "],\"spans\":";
      AlarmSpansJson(out, device.alarm_spans, humidity);
      out << ",\"changes\":";
      MarksJson(out, device.changes_shown[humidity ? 1 : 0], true);
      const ValueRange& range =
          humidity ? device.humidity_range : device.temperature_range;
      out << ",\"range\":[";
      JsonNumber(out, range.low, "%.6g");
      out << ',';
      JsonNumber(out, range.high, "%.6g");
      out << "]}";
    }
    out << "],\"refused\":";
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

std::string Duration(double ms) {
  if (!std::isfinite(ms) || ms < 0) ms = 0;
  const long long total = static_cast<long long>(std::llround(ms));
  const long long days = total / 86400000;
  const long long hours = total / 3600000 % 24;
  const long long minutes = total / 60000 % 60;
  const long long seconds = total / 1000 % 60;
  const long long millis = total % 1000;
  char text[64];
  int n = days > 0 ? std::snprintf(text, sizeof text, "%lld d ", days) : 0;
  n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n),
                     "%02lld:%02lld:%02lld", hours, minutes, seconds);
  if (millis != 0 && total < 60000) {
    std::snprintf(text + n, sizeof text - static_cast<size_t>(n), ".%03lld",
                  millis);
  }
  return text;
}

std::string TimeText(double ms) {
  if (!std::isfinite(ms)) return "?";
  const auto seconds =
      static_cast<long long>(std::floor(std::round(ms) / 1000));
  const boost::posix_time::ptime time =
      boost::posix_time::ptime(boost::gregorian::date(1970, 1, 1)) +
      boost::posix_time::seconds(seconds);
  const boost::gregorian::date date = time.date();
  const boost::posix_time::time_duration clock = time.time_of_day();
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d",
                static_cast<int>(date.year()), static_cast<int>(date.month()),
                static_cast<int>(date.day()), static_cast<int>(clock.hours()),
                static_cast<int>(clock.minutes()),
                static_cast<int>(clock.seconds()));
  return text;
}

void WritePage(std::ostream& out, const Page& page) {
  double first = 0;
  double last = 0;
  bool any = false;
  for (const DeviceReport& device : page.devices) {
    if (device.readings == 0) continue;
    first = any ? std::min(first, device.first) : device.first;
    last = any ? std::max(last, device.last) : device.last;
    any = true;
  }
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta "
         "charset=\"utf-8\">\n"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
         "'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
         "img-src data:\">\n"
         "<meta name=\"viewport\" content=\"width=device-width\">\n"
      << "<title>Commissioning report: " << EscapeHtml(page.input)
      << "</title>\n<style>\n"
      << InlineScript(page.style) << "\n"
      << kPageStyle << "</style>\n<script>\n"
      << kErrorRecorder << "</script>\n<script>\n"
      << InlineScript(page.script) << "\n</script>\n</head>\n<body>\n"
      << "<h1>Commissioning report</h1>\n<p class=\"meta\">"
      << EscapeHtml(page.kind) << " " << EscapeHtml(page.input) << "; "
      << page.devices.size() << " device(s)";
  if (any)
    out << "; readings from " << TimeText(first) << " to " << TimeText(last);
  out << ". Times are "
      << (page.zone.empty() ? std::string("the bench machine's local time")
                            : EscapeHtml(page.zone))
      << ". Made by sensor-bench " << EscapeHtml(page.version) << ".</p>\n"
      << "<pre id=\"script-errors\"></pre>\n"
      << "<p id=\"report-status\">charts not drawn</p>\n"
      << "<div id=\"report-hover\" role=\"tooltip\"></div>\n";
  WriteBuses(out, page);
  for (const DeviceReport& device : page.devices) {
    WriteDevice(out, device, page.run);
  }
  out << "<script>\nvar REPORT = " << ScriptSafeJson(ChartData(page.devices))
      << ";\n</script>\n<script>\n"
      << kCharts << "</script>\n</body>\n</html>\n";
}

}  // namespace bench::report
