// `sensor-bench report`: the page. One self-contained HTML file: the
// charting library (Debian's libjs-dygraphs) and the data inlined, nothing
// fetched when it is opened (its content security policy allows no
// network). Everything taken from the input is escaped for where it goes:
// HTML text for the tables and the config, JSON made safe inside a script
// for the chart data; the page's script puts no input text into the DOM.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tools/sensor-bench/report/model.h"

namespace bench::report {

// The library's files as Debian installs them.
constexpr const char* kDygraphsScript =
    "/usr/share/javascript/dygraphs/dygraph.min.js";
constexpr const char* kDygraphsStyle =
    "/usr/share/javascript/dygraphs/dygraph.min.css";

struct Page {
  std::string input;    // the input's name, as given
  std::string kind;     // "trace" or "capture"
  std::string version;  // sensor-bench's
  std::vector<DeviceReport> devices;
  RunReport run;
  std::string zone;    // "UTC+01:00, Europe/Berlin"
  std::string script;  // the library
  std::string style;
};

// Text for HTML element content and attribute values: & < > " ' escaped.
std::string EscapeHtml(const std::string& text);
// A script's or style sheet's text made safe to inline: no "</script",
// "</style" or "<!--" ends or bends the element, no source map is fetched.
std::string InlineScript(std::string script);
// JSON text safe inside a <script> element: < > & and the JavaScript line
// separators escaped as \u sequences.
std::string ScriptSafeJson(const std::string& json);
// The chart data of the page, as JSON (ScriptSafeJson not yet applied).
std::string ChartData(const std::vector<DeviceReport>& devices);
// "1 d 02:03:04", "00:00:05.250" (milliseconds below a minute only).
std::string Duration(double ms);
// A time of the model as "YYYY-MM-DD HH:MM:SS".
std::string TimeText(double ms);
// A config entry as JSON text, its numbers as a user writes them (23.4, not
// 23.399999999999999).
std::string ConfigText(const Json::Value& entry);

void WritePage(std::ostream& out, const Page& page);

}  // namespace bench::report
