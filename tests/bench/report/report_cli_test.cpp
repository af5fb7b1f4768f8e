// sensor-bench report as a user runs it: the demo's run drawn from its
// trace and from its capture, with the run's own summary; exit codes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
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

// A trace's line 2 that is JSON but no trace line the report can draw:
// exit 2 with the line and what is wrong, never the JSON library's error
// alone or a page that cannot be dated.
TEST(ReportCli, MistypedOrUndatableTraceLinesAreNamedWithTheirLine) {
  const std::string kReading =
      R"({"call":"SendSP","dev":7,"len":19,"record":{"data_id":7,)"
      R"("humidity":40,"temperature":20,"update_time":)";
  const std::pair<std::string, const char*> kCases[] = {
      {kReading + R"("9999-12-31 23:59:60"},"type":5185})",
       "line 2: \"update_time\" must be a local time"},
      {kReading + R"(20261218},"type":5185})",
       "line 2: \"update_time\" must be a local time"},
      {R"({"dev":7,"event":"no answer","time":"2026-13-40 99:00:00"})",
       "line 2: \"time\" must be a local time"},
      {R"({"dev":7,"event":{"name":"no answer"}})",
       "line 2: a member of the wrong type"},
      {R"({"call":"CheckThresholdBool","dev":7,"level":2,"texts":"x"})",
       "line 2: a member of the wrong type"},
  };
  const std::string dir = ::testing::TempDir();
  for (const auto& [line, error] : kCases) {
    const std::string trace =
        TempFile("mistyped.trace", R"({"format":2,"trace":"sensor-bench"})"
                                   "\n" +
                                       line + "\n");
    const Outcome outcome =
        Bench("report " + trace + " -o " + dir + "mistyped.html");
    EXPECT_EQ(outcome.exit_code, 2) << line << "\n" << outcome.output;
    EXPECT_THAT(outcome.output,
                HasSubstr("mistyped.trace " + std::string(error)))
        << line;
  }
}

// A float sensor that sends infinity: the trace holds it as the JSON
// library writes it, 1e+9999, which the report reads back (a text that
// says 1e+9999 stays a text).
TEST(ReportCli, ATraceWithAnInfiniteReadingIsDrawn) {
  const std::string trace = TempFile(
      "infinite.trace",
      R"({"format":2,"trace":"sensor-bench"})"
      "\n"
      R"({"call":"SendSP","dev":7,"len":19,"record":{"data_id":7,"humidity":40,)"
      R"("temperature":1e+9999,"update_time":"2026-12-18 10:00:00"},"type":5185})"
      "\n"
      R"({"call":"SendSP","dev":7,"len":19,"record":{"data_id":7,"humidity":41,)"
      R"("temperature":-1e+9999,"update_time":"2026-12-18 10:00:01"},"type":5185})"
      "\n"
      R"({"call":"CheckThresholdBool","condition":true,"dev":7,"level":2,)"
      R"("texts":["温度","911643001001","1e+9999","1e+9999 high"]})"
      "\n");
  const std::string page = ::testing::TempDir() + "infinite.html";
  const Outcome outcome = Bench("report " + trace + " -o " + page);
  ASSERT_EQ(outcome.exit_code, 0) << outcome.output;
  const std::string html = Read(page);
  EXPECT_EQ(Count(Section(html, 7), "readings"), 2);
  EXPECT_THAT(html, HasSubstr("1e+9999 high"));
}

// The page is renamed into place once whole: a page that cannot be written
// whole (a file size limit, as a full disk) leaves the earlier page as it
// was and nothing beside it; a device is written in place.
TEST(ReportCli, APageIsWrittenWholeOrNotAtAll) {
  const std::string dir = ::testing::TempDir() + "whole_page/";
  std::filesystem::create_directories(dir);
  const std::string trace =
      TempFile("whole.trace", R"({"dev":7,"op":"RefreshStatus","result":1})"
                              "\n");
  const std::string page = dir + "report.html";
  Outcome outcome = Bench("report " + trace + " -o " + page);
  ASSERT_EQ(outcome.exit_code, 0) << outcome.output;
  const std::string whole = Read(page);
  EXPECT_THAT(whole, ::testing::EndsWith("</html>\n"));

  // 64 blocks of 512 bytes: less than the page (the charting library
  // alone is larger).
  const std::string emulator = TOOL_EMULATOR;
  outcome =
      Tool("sh -c \"trap '' XFSZ; ulimit -f 64; exec " +
               (emulator.empty() ? "" : emulator + " ") + SENSOR_BENCH_PATH,
           "report " + trace + " -o " + page + "\"", Runs::kOnBuildMachine);
  EXPECT_EQ(outcome.exit_code, 1) << outcome.output;
  EXPECT_THAT(outcome.output,
              HasSubstr("cannot write report " + page + ": File too large"));
  EXPECT_EQ(Read(page), whole);
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    ++files;
    EXPECT_EQ(entry.path().filename(), "report.html");
  }
  EXPECT_EQ(files, 1u);

  outcome = Bench("report " + trace + " -o /dev/full");
  EXPECT_EQ(outcome.exit_code, 1) << outcome.output;
  EXPECT_THAT(outcome.output,
              HasSubstr("cannot write report /dev/full: No space left on "
                        "device"));
}

}  // namespace
