#include "config/diagnostics.h"

#include <cstdio>

namespace diagnostics {
namespace {

// Through C stdio, the one buffer that standard output has in this process,
// so the lines interleave with whatever else the host writes there.
class StandardOutputSink final : public Sink {
 public:
  void Write(std::string_view text, Flush flush) override {
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (flush == Flush::kNow) std::fflush(stdout);
  }
};

}  // namespace

Sink& StandardOutput() {
  static StandardOutputSink sink;
  return sink;
}

}  // namespace diagnostics
