/*
 * Prints events that carry text and either flushes at once or marks the ReportFlush, which the
 * caller owns, as waiting.
 */
#include "tools/sensor-bench/record/console.h"

#include <string>

namespace bench {

void Console::OnEvent(const RunEvent& event) {
  // A held spike is shown on its reading's line.
  if (event.text.empty()) return;
  std::string devices;
  for (const unsigned int dev : event.devices) {
    devices += (devices.empty() ? "" : ", ") + std::to_string(dev);
  }
  std::fprintf(report_, "%s  dev %s  %s\n", LocalSecond(event.wall).c_str(),
               devices.c_str(), event.text.c_str());
  if (flush_ == nullptr) {
    std::fflush(report_);
  } else if (!flush_->waiting) {
    // Later lines leave `since` alone, so steady output cannot keep postponing the flush.
    flush_->waiting = true;
    flush_->since = std::chrono::steady_clock::now();
  }
}

}  // namespace bench
