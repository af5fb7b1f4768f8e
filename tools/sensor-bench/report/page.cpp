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
<span><i class="tick" style="background:#c62828"></i>alarm raised (&#9660;)</span>
<span><i class="tick" style="background:#2e7d32"></i>alarm cleared (&#9650;)</span>
<span><i class="tick" style="background:#ef6c00"></i>no answer (bottom row)</span>
<span><i class="tick" style="background:#7b1fa2"></i>refused frame (second row)</span>
<span><i class="dot" style="background:#d81b60"></i>held spike: the sensor's own value</span>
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

std::string ConfigText(const Json::Value& entry) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "  ";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, entry);
}

// "v11, mode 5, port emulated:room", from the config entry.
std::string DeviceLine(const DeviceReport& device) {
  if (device.config.isNull()) return "config not recorded";
  const Json::Value& settings = device.config["settings"];
  std::string text =
      "sensor version " + std::to_string(SensorVersion(settings)) +
      ", reporting mode " + std::to_string(ReportingMode(settings));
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
  Row(out, "timeouts (no answer)", Count(device.timeouts));
  Row(out, "refused frames (bad, late, exception)", Count(device.refused));
  Row(out, "errors (operations that threw)", Count(device.errors));
  Row(out, "spikes held", Count(device.spikes));
  Row(out, "alarm changes (raised or cleared)", Count(device.alarm_changes));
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
  out << "</table>\n</div>\n";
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

void WriteDevice(std::ostream& out, const DeviceReport& device) {
  out << "<section class=\"device\" id=\"dev-" << device.dev << "\">\n<h2>dev "
      << device.dev << "</h2>\n<p class=\"meta\">"
      << EscapeHtml(DeviceLine(device)) << "</p>\n";
  WriteSummary(out, device);
  if (device.readings == 0) {
    out << "<p class=\"note\">no readings: nothing to draw</p>\n";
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
  WriteAlarms(out, device);
  out << "<details><summary>config</summary>\n<pre class=\"config\">"
      << (device.config.isNull()
              ? std::string("The input does not record this device's config; "
                            "give it with --config CONFIG.")
              : EscapeHtml(ConfigText(device.config)))
      << "</pre>\n</details>\n</section>\n";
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
    out << marks[i].count << ']';
  }
  out << ']';
}

}  // namespace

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
      out << "]}";
    }
    out << "],\"timeouts\":";
    MarksJson(out, device.timeouts_shown, false);
    out << ",\"refused\":";
    MarksJson(out, device.refused_shown, false);
    out << ",\"spikes\":";
    MarksJson(out, device.spikes_shown, true);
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
  out << ". Times are the bench machine's local time. Made by sensor-bench "
      << EscapeHtml(page.version) << ".</p>\n"
      << "<pre id=\"script-errors\"></pre>\n"
      << "<p id=\"report-status\">charts not drawn</p>\n";
  for (const DeviceReport& device : page.devices) WriteDevice(out, device);
  out << "<script>\nvar REPORT = " << ScriptSafeJson(ChartData(page.devices))
      << ";\n</script>\n<script>\n"
      << kCharts << "</script>\n</body>\n</html>\n";
}

}  // namespace bench::report
