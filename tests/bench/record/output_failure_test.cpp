// sensor-bench's writes that fail: a full disk (/dev/full) under each file
// of a run and under its standard output, a standard output that is closed,
// and a reader of the report that goes away (`run ... | head -1`). The run
// ends, says which file and why, and exits 1; a reader gone ends it as
// Ctrl-C does, with its files whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/bench/tool_runner.h"

namespace {

using namespace tool_runner;
using ::testing::HasSubstr;

// A simulated sensor needs no line; --rounds 0 runs until something ends
// the run, so a run that did not end on a failed write would never end
// (`timeout` ends it, with its exit code 124).
std::string SimulatedConfig() {
  return TempFile("output_failure.json", R"({"devices": [
    {"data_id": 1, "settings": {"appSetting": {"sim": 1, "b_mode": 4}}}
  ]})");
}

std::string BenchCommand(const std::string& arguments) {
  const std::string emulator = TOOL_EMULATOR;
  return "timeout 60 " + (emulator.empty() ? "" : emulator + " ") +
         SENSOR_BENCH_PATH + " " + arguments;
}

// Runs a shell command; its exit code and what it wrote to the pipe.
Outcome Shell(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string output;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    output.append(buffer, n);
  }
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(WriteFailure, AFullDiskUnderAnyFileEndsTheRunNamingItsFile) {
  struct Case {
    const char* options;  // before and after the command's name
    const char* message;
  };
  const Case kCases[] = {
      {"run CONFIG --csv /dev/full",
       "sensor-bench: cannot write CSV /dev/full: No space left on device"},
      {"run CONFIG --trace /dev/full",
       "sensor-bench: cannot write trace /dev/full: No space left on device"},
      {"run CONFIG --capture /dev/full",
       "sensor-bench: cannot write capture /dev/full: No space left on "
       "device"},
      {"--device-log /dev/full run CONFIG",
       "sensor-bench: cannot write device log /dev/full: No space left on "
       "device"},
  };
  const std::string config = SimulatedConfig();
  for (const Case& c : kCases) {
    std::string options = c.options;
    options.replace(options.find("CONFIG"), 6, config);
    // Standard error alone on the pipe.
    const Outcome outcome =
        Shell(BenchCommand(options + " --rounds 0 --interval 0.01") +
              " 2>&1 >/dev/null");
    EXPECT_EQ(outcome.exit_code, 1) << c.options << "\n" << outcome.output;
    EXPECT_THAT(outcome.output, HasSubstr(c.message)) << c.options;
  }
}

TEST(WriteFailure, StandardOutputFullOrClosedEndsTheRun) {
  const std::string run =
      BenchCommand("run " + SimulatedConfig() + " --rounds 0 --interval 0.01");
  Outcome outcome = Shell(run + " 2>&1 >/dev/full");
  EXPECT_EQ(outcome.exit_code, 1) << outcome.output;
  EXPECT_THAT(outcome.output,
              HasSubstr("sensor-bench: cannot write standard output: No space "
                        "left on device"));
  // Closed, it would have been the first file the bench opened.
  const std::string trace = ::testing::TempDir() + "closed.trace";
  std::remove(trace.c_str());
  outcome = Shell(run + " --trace " + trace + " 2>&1 >&-");
  EXPECT_EQ(outcome.exit_code, 1) << outcome.output;
  EXPECT_THAT(outcome.output,
              HasSubstr("sensor-bench: cannot write standard output: Bad file "
                        "descriptor"));
  // The plug-in's output is the device log (nowhere), not the trace.
  for (const std::string& line : Lines(trace)) {
    EXPECT_EQ(line.front(), '{') << line;
  }
}

// Every line of `path` whole: JSON for a trace, fourteen fields for the CSV
// file, the last one ended.
void ExpectWholeLines(const std::string& path, bool json) {
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)),
                         std::istreambuf_iterator<char>());
  ASSERT_FALSE(text.empty()) << path;
  EXPECT_EQ(text.back(), '\n') << path;
  for (const std::string& line : Lines(path)) {
    if (json) {
      Json::Value value;
      EXPECT_TRUE(Json::Reader().parse(line, value, false)) << line;
    } else {
      EXPECT_EQ(std::count(line.begin(), line.end(), ','), 13) << line;
    }
  }
}

TEST(WriteFailure, AReaderThatGoesAwayEndsTheRunWithItsFilesWhole) {
  const std::string dir = ::testing::TempDir();
  const std::string trace = dir + "head.trace";
  const std::string csv = dir + "head.csv";
  const std::string rc = dir + "head.rc";
  // head reads one line and goes; the run would go on for ever.
  const Outcome outcome =
      Shell("(" +
            BenchCommand("run " + SimulatedConfig() +
                         " --rounds 0 --interval 0.01 --trace " + trace +
                         " --csv " + csv) +
            " 2>&1; echo $? >" + rc + ") | head -1");
  EXPECT_THAT(outcome.output, HasSubstr("dev 1  "));
  const std::vector<std::string> code = Lines(rc);
  ASSERT_EQ(code.size(), 1u);
  EXPECT_EQ(code[0], "0") << "as on Ctrl-C; a signal's death is 141";
  ExpectWholeLines(trace, true);
  ExpectWholeLines(csv, false);
}

}  // namespace
