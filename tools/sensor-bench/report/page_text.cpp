// `sensor-bench report`: the texts the page is made of: HTML and script
// text made safe for where it goes, durations and times as the page says
// them, a config entry as its user wrote it.
#include "tools/sensor-bench/report/page.h"

#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>

#include <json/value.h>
#include <json/writer.h>
#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace bench::report {

namespace {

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
  // Calls itself for the items of arrays and objects. The indent is that of the line on which the
  // value starts, so an object's members go two spaces deeper and its closing brace returns to it.
  switch (value.type()) {
    case Json::realValue: {
      const double number = value.asDouble();
      if (!std::isfinite(number)) {
        out << "null";
        break;
      }
      char text[40];
      // Tries 15, 16 and 17 digits and keeps the first text that reads back equal; 17 are enough
      // for any double. 23.4 stops at 15 as "23.4", while one third needs 16.
      for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, number);
        if (std::strtod(text, nullptr) == number) break;
      }
      std::string written = text;
      // A real that is a whole number would print like an integer, so 5 becomes "5.0". Text with
      // an exponent, such as 1e+20, is already recognisable as a real.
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
        // Array items stay on one line and pass on the same indent, as no new line is started for
        // them.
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
        // Names go through JsonText for their quotes and escapes, since a name may hold a quote or
        // a backslash.
        out << indent << "  " << JsonText(Json::Value(names[i])) << " : ";
        WriteConfigValue(out, value[names[i]], indent + "  ");
        // JSON allows no comma after the last member.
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

// The result is plain text; WriteDevice escapes it for HTML.
std::string ConfigText(const Json::Value& entry) {
  std::ostringstream out;
  WriteConfigValue(out, entry, "");
  return out.str();
}

// One pass over the input, so the ampersands it writes are not escaped again: "<&" becomes
// "&lt;&amp;". Calling it twice on the same text would show the entities on the page.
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

// Works on its own copy in three replacements. The first ignores case and keeps the letters as
// found, so "</SCRIPT" becomes "<\/SCRIPT". In a JavaScript string "\/" still means "/", so the
// string's value does not change.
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
      // The two separators are three bytes each in UTF-8, E2 80 A8 and E2 80 A9. The last byte
      // picks the escape, and the index skips the two bytes already read.
      out += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// A negative or non-finite length counts as 0. The rest is split by division: 93784000 ms gives 1
// day, 2 hours, 3 minutes and 4 seconds, written "1 d 02:03:04".
std::string Duration(double ms) {
  if (!std::isfinite(ms) || ms < 0) ms = 0;
  const long long total = static_cast<long long>(std::llround(ms));
  const long long days = total / 86400000;
  const long long hours = total / 3600000 % 24;
  const long long minutes = total / 60000 % 60;
  const long long seconds = total / 1000 % 60;
  const long long millis = total % 1000;
  char text[64];
  // n is the length of the day part, or 0 without one, and the clock is written from there.
  int n = days > 0 ? std::snprintf(text, sizeof text, "%lld d ", days) : 0;
  n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n),
                     "%02lld:%02lld:%02lld", hours, minutes, seconds);
  // 5250 ms reads "00:00:05.250", but 5000 ms has no fraction to show, and 65250 ms reads
  // "00:01:05" because it is past a minute.
  if (millis != 0 && total < 60000) {
    std::snprintf(text + n, sizeof text - static_cast<size_t>(n), ".%03lld",
                  millis);
  }
  return text;
}

// Counts from 1970-01-01 and applies no time zone, so the value must already be in the zone the
// page names.
std::string TimeText(double ms) {
  if (!std::isfinite(ms)) return "?";
  // Rounding to milliseconds comes before the floor, so 1999.6 becomes 2000 and shows second 2,
  // not 1. The floor also takes times before 1970 down to the earlier second: -1 ms gives 23:59:59
  // on 1969-12-31.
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

}  // namespace bench::report
