// A paced emulated bus takes a real line's time: back-to-back rounds of
// several sensors on it last at least the wire time the run's own summary
// states for them. Only a lower bound: a loaded machine makes a run
// longer, never shorter.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/bench/tool_runner.h"

namespace {

using namespace tool_runner;

// The seconds a summary line states after `label`; -1 when none.
double SecondsAfter(const std::string& output, const std::string& label) {
  std::smatch match;
  const std::regex pattern(label + " ([0-9.]+) s");
  return std::regex_search(output, match, pattern) ? std::stod(match[1]) : -1;
}

TEST(PacedEmulatedBus, BackToBackRoundsTakeTheWireTimeTheSummaryStates) {
  // Versions 1 (a 9-byte answer) and 11 (a 17-byte one) at 9600 8N1.
  std::string devices;
  for (int slave = 1; slave <= 4; ++slave) {
    devices += std::string(slave > 1 ? ",\n" : "") + R"({"data_id": )" +
               std::to_string(slave) + R"(, "port": "emulated:room",
      "settings": {"appSetting": {"version": )" +
               (slave % 2 == 1 ? "1" : "11") + R"(, "b_mode": 4},
                   "link": {"slave": )" +
               std::to_string(slave) + R"(, "timeout_ms": 5000}},
      "emulator": {"paced": true}})";
  }
  const std::string config =
      TempFile("paced_bus.json", R"({"devices": [)" + devices + "]}");
  const Outcome outcome = Bench("run " + config + " --rounds 8 --interval 0");
  ASSERT_EQ(outcome.exit_code, 0) << outcome.output;
  ASSERT_NE(outcome.output.find("bus emulated:room: devices 1, 2, 3, 4; "
                                "transactions 32, "),
            std::string::npos)
      << outcome.output;
  const double wire = SecondsAfter(outcome.output, "wire time");
  const double run = SecondsAfter(outcome.output, "  run:");
  ASSERT_GT(wire, 0) << outcome.output;
  EXPECT_GE(run, 0.9 * wire) << outcome.output;
}

}  // namespace
