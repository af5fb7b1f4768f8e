// What the pieces of the report's page share: the page's sections, which
// its frame writes, and the element id a chart is drawn into, which the
// sections place and the chart data names. Private to the page's files.
#pragma once

#include <ostream>
#include <string>

#include "tools/sensor-bench/report/page.h"

namespace bench::report::page_parts {

inline std::string ChartId(const DeviceReport& device, const char* key) {
  return "chart-" + std::to_string(device.dev) + "-" + key;
}

// The buses: what the run's summary says of each line, its port's state.
void WriteBuses(std::ostream& out, const Page& page);
// A device's section: its summary, charts or the reason for none, the
// lists of its alarms and change reports, its config.
void WriteDevice(std::ostream& out, const DeviceReport& device,
                 const RunReport& run);

}  // namespace bench::report::page_parts
