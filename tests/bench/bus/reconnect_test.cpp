// A line that goes away during a run is closed, reopened with back-off and
// polled again; every attempt is reported.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/bench/tool_runner.h"

namespace {

using namespace tool_runner;
using ::testing::HasSubstr;

TEST(ReconnectOverPty, LostLineIsReopenedAndPolledAgain) {
  const std::string link = ::testing::TempDir() + "reconnect_tty";
  auto first = std::make_unique<Child>(
      std::vector<std::string>{SENSOR_SIM_PATH, "--temperature", "21"});
  PointLink(link, SimPath(*first));
  const std::string config = TempFile(
      "reconnect.json", R"({"devices": [{"data_id": 3, "port": ")" + link +
                            R"(", "settings": {"appSetting": {"b_mode": 4},
          "link": {"timeout_ms": 500}}}]})");
  Child bench(
      {SENSOR_BENCH_PATH, "run", config, "--rounds", "0", "--interval", "0.1"});
  std::string seen;
  ASSERT_THAT(Until(bench, "21.00 C", seen), HasSubstr("21.00 C"));

  // The sensor's line goes away, and its link with it (the adapter was
  // unplugged): the first attempt to reopen fails, the wait doubles.
  PointLink(link, ::testing::TempDir() + "no_such_tty");
  first->Interrupt();
  ASSERT_THAT(Until(bench, "failed: the line hung up; reopening in 1 s", seen),
              HasSubstr("port " + link + " failed"));
  ASSERT_THAT(Until(bench, "; next attempt in 2 s", seen),
              HasSubstr("reopening " + link + " failed: "));
  // It comes back under another node, where the link now points.
  Child second({SENSOR_SIM_PATH, "--temperature", "22"});
  PointLink(link, SimPath(second));
  ASSERT_THAT(Until(bench, "port " + link + " reopened", seen),
              HasSubstr("reopened"));
  ASSERT_THAT(Until(bench, "22.00 C", seen), HasSubstr("22.00 C"));

  // A second outage starts its back-off again at 1 s.
  const size_t second_outage = seen.size();
  PointLink(link, ::testing::TempDir() + "no_such_tty");
  second.Interrupt();
  ASSERT_THAT(Until(bench, "; next attempt in 2 s", seen, second_outage)
                  .substr(second_outage),
              HasSubstr("failed: the line hung up; reopening in 1 s"));
  bench.Interrupt();
  EXPECT_THAT(bench.Rest(), HasSubstr("port failures 2"));
}

}  // namespace
