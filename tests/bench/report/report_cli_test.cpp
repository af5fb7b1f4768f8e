// sensor-bench report as a user runs it: the demo's run drawn from its
// trace and from its capture, with the run's own summary; exit codes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "tests/bench/tool_runner.h"

namespace {

using namespace tool_runner;
using ::testing::HasSubstr;
using ::testing::Not;

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One device's section of the page.
std::string Section(const std::string& html, unsigned dev) {
  const std::string start =
      "<section class=\"device\" id=\"dev-" + std::to_string(dev) + "\">";
  const size_t from = html.find(start);
  if (from == std::string::npos) return "";
  return html.substr(from, html.find("</section>", from) - from);
}

// A count of the summary table: "rounds", "readings", ...
long long Count(const std::string& section, const std::string& name) {
  const std::regex row("<tr><th>" + name + "</th><td class=\"n\">([0-9]+)<");
  std::smatch match;
  if (!std::regex_search(section, match, row)) return -1;
  return std::stoll(match[1]);
}

struct RunCounts {
  long long rounds, readings, timeouts, refused;
};

// The run's summary lines: "dev 7: rounds 24, readings 22, timeouts 2, bad
// frames 0, late frames 0, exceptions 0".
std::map<unsigned, RunCounts> RunSummary(const std::string& output) {
  std::map<unsigned, RunCounts> out;
  const std::regex line(
      "dev ([0-9]+): rounds ([0-9]+), readings ([0-9]+), timeouts ([0-9]+), "
      "bad frames ([0-9]+), late frames ([0-9]+), exceptions ([0-9]+)");
  for (std::sregex_iterator it(output.begin(), output.end(), line), end;
       it != end; ++it) {
    const std::smatch& m = *it;
    out[std::stoul(m[1])] = {
        std::stoll(m[2]), std::stoll(m[3]), std::stoll(m[4]),
        std::stoll(m[5]) + std::stoll(m[6]) + std::stoll(m[7])};
  }
  return out;
}

void ExpectTheRunsSummary(const std::map<unsigned, RunCounts>& summary,
                          const std::string& html) {
  ASSERT_EQ(summary.size(), 3u);
  for (const auto& [dev, counts] : summary) {
    const std::string section = Section(html, dev);
    ASSERT_FALSE(section.empty()) << "dev " << dev;
    EXPECT_EQ(Count(section, "rounds"), counts.rounds) << dev;
    EXPECT_EQ(Count(section, "readings"), counts.readings) << dev;
    EXPECT_EQ(Count(section, "timeouts \\(no answer\\)"), counts.timeouts)
        << dev;
    EXPECT_EQ(Count(section, "refused frames \\(bad, late, exception\\)"),
              counts.refused)
        << dev;
    EXPECT_EQ(Count(section, "errors \\(operations that threw\\)"), 0) << dev;
    // The config the run used, as recorded or given.
    EXPECT_THAT(section,
                HasSubstr("&quot;data_id&quot; : " + std::to_string(dev)));
  }
  // The demo's spikes (dev 7) and its alarm raised and cleared (dev 8),
  // against the limit and recovery value of its config.
  EXPECT_GT(Count(Section(html, 7), "spikes held"), 0);
  const std::string dev8 = Section(html, 8);
  EXPECT_GE(Count(dev8, "alarm changes \\(raised or cleared\\)"), 2);
  EXPECT_THAT(dev8, HasSubstr("<td>raised</td><td>2</td><td>911643001001"));
  EXPECT_THAT(dev8, HasSubstr("<td>cleared</td><td>2</td><td>911643001001"));
  EXPECT_THAT(
      html,
      HasSubstr(
          R"("limits":[{"upper":true,"level":2,"limit":30,"recovery":28}])"));
  EXPECT_THAT(html, HasSubstr("id=\"chart-7-temperature\""));
  EXPECT_THAT(html, HasSubstr("id=\"chart-9-humidity\""));
  // Nothing fetched: the library is inlined.
  EXPECT_THAT(html, Not(HasSubstr("<script src")));
  EXPECT_THAT(html, Not(HasSubstr("<link")));
  EXPECT_THAT(html, HasSubstr("Dygraph"));
}

// The demo (`make run`) with a trace and a capture; the page of each has
// the run's own summary.
TEST(ReportOfTheDemo, FromItsTraceAndFromItsCaptureReplayed) {
  const std::string dir = ::testing::TempDir();
  const std::string config = std::string(EXAMPLES_DIR) + "/bench.json";
  const Outcome run =
      Bench("run " + config + " --rounds 24 --interval 0.05 --trace " + dir +
            "demo.trace --capture " + dir + "demo.capture");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const std::map<unsigned, RunCounts> summary = RunSummary(run.output);

  Outcome report =
      Bench("report " + dir + "demo.trace -o " + dir + "demo-trace.html");
  ASSERT_EQ(report.exit_code, 0) << report.output;
  EXPECT_THAT(report.output, HasSubstr("report: 3 device(s)"));
  ExpectTheRunsSummary(summary, Read(dir + "demo-trace.html"));

  report = Bench("report " + dir + "demo.capture --config " + config + " -o " +
                 dir + "demo-capture.html");
  ASSERT_EQ(report.exit_code, 0) << report.output;
  EXPECT_THAT(report.output, HasSubstr("from capture"));
  ExpectTheRunsSummary(summary, Read(dir + "demo-capture.html"));
}

TEST(ReportCli, ACaptureNeedsItsConfig) {
  const std::string capture =
      TempFile("lone.capture", R"({"capture":"sensor-bench","format":1})"
                               "\n"
                               R"({"dev":7,"poll":true,"t":10})"
                               "\n");
  const Outcome report =
      Bench("report " + capture + " -o " + ::testing::TempDir() + "lone.html");
  EXPECT_EQ(report.exit_code, 2) << report.output;
  EXPECT_THAT(report.output, HasSubstr("--config CONFIG"));
}

TEST(ReportCli, ExitCodesAndReasons) {
  const std::string dir = ::testing::TempDir();
  const std::string trace =
      TempFile("one.trace", R"({"dev":7,"op":"RefreshStatus","result":1})"
                            "\n");
  Outcome outcome = Bench("report /nonexistent.trace -o " + dir + "x.html");
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_THAT(outcome.output,
              HasSubstr("cannot read /nonexistent.trace: No such file or "
                        "directory"));

  outcome = Bench("report " + trace + " -o /nonexistent/x.html");
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_THAT(outcome.output,
              HasSubstr("cannot write report /nonexistent/x.html: No such "
                        "file or directory"));

  outcome = Bench("report " + trace + " -o " + dir +
                  "x.html --dygraphs /nonexistent/dygraph.min.js");
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_THAT(outcome.output,
              HasSubstr("cannot read the charting library "
                        "/nonexistent/dygraph.min.js: No such file or "
                        "directory"));

  outcome = Bench("report " + trace);
  EXPECT_EQ(outcome.exit_code, 2);
  EXPECT_THAT(outcome.output, HasSubstr("--output is required"));

  const std::string bad =
      TempFile("bad.trace", R"({"dev":7,"op":"RefreshStatus","result":1})"
                            "\n"
                            R"({"dev":7,"op":)"
                            "\n");
  outcome = Bench("report " + bad + " -o " + dir + "x.html");
  EXPECT_EQ(outcome.exit_code, 2);
  EXPECT_THAT(outcome.output, HasSubstr("bad.trace line 2"));

  outcome = Bench("report " + trace + " -o " + dir + "x.html");
  EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
}

}  // namespace
