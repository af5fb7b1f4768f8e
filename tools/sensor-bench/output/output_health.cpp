#include "tools/sensor-bench/output/output_health.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace bench {

namespace {

// Why a write that its writer did not check failed (the plug-in writes
// its lines unchecked, and the stream drops what it could not write):
// what is left is written out, else a line break is written to the
// descriptor, which fails again for the same cause (a full disk, a device
// that is gone). EIO when it goes through now.
int CauseOfFailedWrite(FILE* stream) {
  errno = 0;
  if (std::fflush(stream) != 0) return WriteError();
  if (::write(::fileno(stream), "\n", 1) < 0) return WriteError();
  return EIO;
}

}  // namespace

int WriteError() { return errno != 0 ? errno : EIO; }

void OutputHealth::Failed(const std::string& what, int error) {
  if (what == kStandardOutput && (error == EPIPE || reader_gone_)) {
    reader_gone_ = true;
    return;
  }
  if (failed()) return;
  failure_ = "cannot write " + what + ": " +
             std::system_category().message(error != 0 ? error : EIO);
}

void OutputHealth::Watch(FILE* stream, std::string what) {
  watched_.push_back({stream, std::move(what)});
}

bool OutputHealth::Check() {
  for (const Watched& watched : watched_) {
    if (!failed() && std::ferror(watched.stream) != 0) {
      Failed(watched.what, CauseOfFailedWrite(watched.stream));
    }
  }
  return !failed() && !reader_gone_;
}

void OutputHealth::Flush() {
  for (const Watched& watched : watched_) {
    errno = 0;
    if (std::fflush(watched.stream) != 0) Failed(watched.what, WriteError());
  }
  Check();
}

}  // namespace bench
