#include "config/diagnostics.h"

#include <cstdio>

namespace diagnostics {
namespace {

// Through C stdio, the one buffer a stream has in this process, so the lines
// interleave with whatever else the host writes there.
void WriteTo(std::FILE* stream, std::string_view text, Flush flush) {
  std::fwrite(text.data(), 1, text.size(), stream);
  if (flush == Flush::kNow) std::fflush(stream);
}

// Standard output as it is when a line is written.
class StandardOutputSink final : public Sink {
 public:
  void Write(std::string_view text, Flush flush) override {
    WriteTo(stdout, text, flush);
  }
};

}  // namespace

Sink& StandardOutput() {
  static StandardOutputSink sink;
  return sink;
}

void StreamSink::Write(std::string_view text, Flush flush) {
  WriteTo(stream_, text, flush);
}

}  // namespace diagnostics
