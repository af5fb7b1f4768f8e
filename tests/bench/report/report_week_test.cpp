// sensor-bench report of a week of one-second rounds (604800 per device):
// a trace written here, in the test's scratch folder, as a run writes it
// (the lines the page draws: polls, readings, the round events, alarm
// changes), gives an exact summary and a page that stays small.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>

#include "tests/bench/tool_runner.h"

namespace {

using namespace tool_runner;
using ::testing::HasSubstr;

// Seven days of 86400 one-second rounds, so 604800 polls are written and the page's "rounds" cell
// must show that number.
constexpr int kRounds = 7 * 86400;

// What the page must show, tallied while the trace is written. The extremes start at ±1e9 so that
// the first reading replaces both. The sum is a double because a float total of about 15 million
// could no longer take up hundredths.
struct Expected {
  long long readings = 0, timeouts = 0, spikes = 0, alarms = 0;
  float min = 1e9f, max = -1e9f;
  double sum = 0;
};

// dev 7 in mode 5 with its limit 30 and recovery 28: a daily swing from 20
// to 32 °C, every 97th round unanswered, a two-hour drop-out on day 4, a
// held spike every 5003rd round.
Expected WriteWeek(const std::string& path) {
  Expected expected;
  FILE* out = std::fopen(path.c_str(), "w");
  EXPECT_NE(out, nullptr);
  std::fputs(
      R"({"config":{"data_id":7,"port":"/dev/ttyUSB0","settings":{"appSetting":{"b_mode":5,"version":1},"thresholdSetting":{"t":{"ID":"911643001","SignalName":"温度","UpAlarmLevel":2,"UpReconverValue":28,"UpValue":30}}}},"dev":7})"
      "\n",
      out);
  // The alarm state carried from round to round; unanswered rounds leave it as it was.
  bool raised = false;
  for (int i = 0; i < kRounds; ++i) {
    // The poll line comes before the check for an unanswered round, so a round counts whether or
    // not a reading follows it.
    std::fprintf(out, "{\"dev\":7,\"op\":\"RefreshStatus\",\"result\":1}\n");
    // Rounds 295200 to 302399, which is 10:00:00 to 11:59:59 on 4 December.
    const bool dropped = i >= 3 * 86400 + 36000 && i < 3 * 86400 + 43200;
    // Round 0 is a multiple of 97 and therefore unanswered. A round that meets both conditions is
    // still one timeout.
    if (dropped || i % 97 == 0) {
      std::fprintf(out, "{\"dev\":7,\"event\":\"no answer\",\"round\":%d}\n",
                   i + 1);
      ++expected.timeouts;
      continue;
    }
    const long long s = 1796083200LL + i;  // 2026-12-01 00:00:00 as UTC
    // 1796083200 / 86400 is 20788, so the date printed below is day - 20788 + 1, from 1 to 7.
    const long long day = s / 86400, rest = s % 86400;
    // Rounded to hundredths before the cast, so the tallies use the same float that is written.
    // Nine significant digits (%.9g) bring a float back exactly when it is parsed.
    const float temperature = static_cast<float>(
        std::round((26 + 6 * std::sin(i * 2 * M_PI / 86400)) * 100) / 100);
    const float humidity = static_cast<float>(45 + (i % 600) / 100.0);
    std::fprintf(out,
                 "{\"call\":\"SendSP\",\"dev\":7,\"len\":19,\"record\":{"
                 "\"data_id\":7,\"humidity\":%.9g,\"temperature\":%.9g,"
                 "\"update_time\":\"2026-12-%02lld %02lld:%02lld:%02lld\"},"
                 "\"type\":5185}\n",
                 humidity, temperature, day - 20788 + 1, rest / 3600,
                 rest / 60 % 60, rest % 60);
    ++expected.readings;
    expected.min = std::min(expected.min, temperature);
    expected.max = std::max(expected.max, temperature);
    expected.sum += temperature;
    // Reached only in answered rounds: round 0 is a multiple of 5003 too, but has already been
    // counted as a timeout.
    if (i % 5003 == 0) {
      std::fprintf(out,
                   "{\"dev\":7,\"event\":\"spike held\",\"sensor\":%.2f}\n",
                   temperature + 7.5);
      ++expected.spikes;
    }
    // Raised at 30 or more and held until 28 or less: 29 keeps a raised alarm but does not raise a
    // cleared one. On day 4 the fall through 28 lies inside the drop-out, so the clearing is
    // written with the 12:00:00 reading.
    const bool condition = temperature >= 30 || (raised && temperature > 28);
    if (condition != raised) {
      std::fprintf(
          out,
          "{\"call\":\"CheckThresholdBool\",\"condition\":%s,\"dev\":"
          "7,\"level\":2,\"texts\":[\"温度\",\"911643001001\",\"%.2f\","
          "\"%s\"]}\n",
          condition ? "true" : "false", temperature,
          condition ? "当前值高于阈值:30" : "");
      raised = condition;
      ++expected.alarms;
    }
  }
  // Closing flushes the buffered tail, which must be on disk before the report reads the file.
  std::fclose(out);
  return expected;
}

// The text of the first cell in the row headed `name`, or an empty string without such a row. The
// name goes into a regular expression, so callers escape its parentheses.
std::string Cell(const std::string& html, const std::string& name) {
  const std::regex row("<tr><th>" + name + "</th><td class=\"n\">([^<]*)<");
  std::smatch match;
  return std::regex_search(html, match, row) ? match[1].str() : "";
}

// The three cells of a statistics row joined by single spaces, in page order: lowest, mean,
// highest.
std::string StatsRow(const std::string& html, const std::string& name) {
  const std::regex row("<tr><th>" + name +
                       "</th><td class=\"n\">([^<]*)</td><td "
                       "class=\"n\">([^<]*)</td><td class=\"n\">([^<]*)<");
  std::smatch match;
  if (!std::regex_search(html, match, row)) return "";
  return match[1].str() + " " + match[2].str() + " " + match[3].str();
}

TEST(ReportOfAWeek, ExactSummaryOnASmallPage) {
  const std::string dir = ::testing::TempDir();
  const Expected expected = WriteWeek(dir + "week.trace");
  const Outcome report =
      Bench("report " + dir + "week.trace -o " + dir + "week.html");
  ASSERT_EQ(report.exit_code, 0) << report.output;
  std::ifstream in(dir + "week.html");
  std::stringstream text;
  text << in.rdbuf();
  const std::string html = text.str();
  EXPECT_LT(html.size(), 1500000u);  // the library is 130 kB of it
  EXPECT_EQ(Cell(html, "rounds"), std::to_string(kRounds));
  EXPECT_EQ(Cell(html, "readings"), std::to_string(expected.readings));
  EXPECT_EQ(Cell(html, "timeouts \\(no answer\\)"),
            std::to_string(expected.timeouts));
  EXPECT_EQ(Cell(html, "spikes held"), std::to_string(expected.spikes));
  EXPECT_EQ(Cell(html, "alarm changes \\(raised or cleared\\)"),
            std::to_string(expected.alarms));
  char stats[96];
  // The mean divides by the readings, not the rounds, since an unanswered round adds nothing to
  // the sum.
  std::snprintf(stats, sizeof stats, "%.2f %.2f %.2f", expected.min,
                expected.sum / static_cast<double>(expected.readings),
                expected.max);
  EXPECT_EQ(StatsRow(html, "temperature \\(&deg;C\\)"), stats);
  // The drop-out: the last reading before it and the first after it.
  EXPECT_EQ(Cell(html, "longest gap between readings"),
            "02:00:01 (2026-12-04 09:59:59 to 2026-12-04 12:00:00)");
  // Round 0 went unanswered, so the readings begin one second after midnight.
  EXPECT_EQ(Cell(html, "first reading"), "2026-12-01 00:00:01");
  EXPECT_EQ(Cell(html, "last reading"), "2026-12-07 23:59:59");
  EXPECT_THAT(html,
              HasSubstr("Shown: the lowest and highest reading of every"));
}

}  // namespace
