// Whether everything a command writes reaches its file: the report on
// standard output, the trace, the CSV file, the capture, the device log.
// Writers record their first failure here instead of throwing (they write
// from inside the plug-in's host calls, which nothing may leave); the run
// loop looks after each turn and ends the run, and the command says the
// failure and exits 1.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// The report's stream as failures name it.
inline constexpr const char* kStandardOutput = "standard output";

class OutputHealth {
 public:
  // A write to `what` ("trace /tmp/run.trace", kStandardOutput) failed
  // with `error` (errno; 0 when the system gave none). The first one is
  // kept. A closed pipe on standard output is the report's reader gone
  // (`run ... | head`): the run stops as on Ctrl-C, and nothing is said;
  // what fails to reach that reader after is no failure either.
  void Failed(const std::string& what, int error);
  // A stream that others write into (the plug-in's standard output, the
  // device log): Check sees its error flag, Flush writes it out.
  void Watch(FILE* stream, std::string what);

  // Whether the run may go on: every write went through, and the report's
  // reader is there. Sees the watched streams' error flags.
  bool Check();
  // Writes out the watched streams, recording a failure.
  void Flush();

  bool failed() const { return !failure_.empty(); }
  bool reader_gone() const { return reader_gone_; }
  // "cannot write trace /tmp/run.trace: No space left on device"
  const std::string& failure() const { return failure_; }

 private:
  struct Watched {
    FILE* stream;
    std::string what;
  };
  std::string failure_;
  bool reader_gone_ = false;
  std::vector<Watched> watched_;
};

// The errno of a write that just failed, EIO when it left none.
int WriteError();

}  // namespace bench
