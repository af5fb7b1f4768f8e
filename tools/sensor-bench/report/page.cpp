// `sensor-bench report`: the page's frame: its head with the inlined
// library, script and style, the line saying what it shows, its sections
// and the chart data.
#include "tools/sensor-bench/report/page.h"

#include <algorithm>

#include "tools/sensor-bench/report/page_assets.h"
#include "tools/sensor-bench/report/page_parts.h"

namespace bench::report {

// Writes a whole HTML document to the stream from top to bottom, after one pass over the devices
// for the time span of the meta line. Order matters among the scripts: the error recorder runs
// before the library, and REPORT is defined before the charts script that follows it. The sections
// come ahead of both, so the chart elements that WriteDevice places are already in the document
// when that script runs. ChartData names those elements by the same ids.
void WritePage(std::ostream& out, const Page& page) {
  double first = 0;
  double last = 0;
  bool any = false;
  for (const DeviceReport& device : page.devices) {
    // A device without readings has no first or last to count. The flag, not a zero test, marks
    // the first device that counts, so the initial zeros do not enter min or max.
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
  page_parts::WriteBuses(out, page);
  for (const DeviceReport& device : page.devices) {
    page_parts::WriteDevice(out, device, page.run);
  }
  // Inside a script element HTML entities are not decoded, so the data gets ScriptSafeJson's
  // escapes and not EscapeHtml's.
  out << "<script>\nvar REPORT = " << ScriptSafeJson(ChartData(page.devices))
      << ";\n</script>\n<script>\n"
      << kCharts << "</script>\n</body>\n</html>\n";
}

}  // namespace bench::report
