#include "tools/sensor-bench/output/console.h"

#include <cerrno>
#include <string>

#include "tools/sensor-bench/shared/first_few.h"
#include "tools/sensor-bench/shared/terminal_text.h"

namespace bench {

void Console::OnEvent(const RunEvent& event) {
  // A held spike is shown on its reading's line.
  if (event.text.empty()) return;
  // A line's event names its devices, the first few of a long line.
  const std::string devices = FirstFew(event.devices);
  errno = 0;
  if (std::fprintf(report_, "%s  dev %s  %s\n", LocalSecond(event.wall).c_str(),
                   devices.c_str(), ForTerminal(event.text).c_str()) < 0) {
    Failed();
    return;
  }
  if (flush_ == nullptr) {
    Flush();
  } else if (!flush_->waiting) {
    flush_->waiting = true;
    flush_->since = std::chrono::steady_clock::now();
  }
}

void Console::Flush() {
  errno = 0;
  if (std::fflush(report_) != 0 || std::ferror(report_) != 0) Failed();
}

void Console::Failed() {
  if (health_ != nullptr) health_->Failed(kStandardOutput, WriteError());
}

}  // namespace bench
