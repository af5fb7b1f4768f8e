// Text from a sensor on its way to a terminal and a spreadsheet: control
// characters are printed escaped, and a CSV text cell never starts a
// formula, while the numbers stay numbers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/sensor-bench/output/console.h"
#include "tools/sensor-bench/output/csv_log.h"
#include "tools/sensor-bench/output/output_health.h"
#include "tools/sensor-bench/shared/terminal_text.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(ForTerminal, EscapesControlsAndKeepsPrintableUtf8) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case kCases[] = {
      {"Te:+21.0C Hu:40.0%", "Te:+21.0C Hu:40.0%"},
      {"温度 当前值30高于阈值:30 °C", "温度 当前值30高于阈值:30 °C"},
      // The window's title, then the screen cleared.
      {"\x1b]0;owned\x07Te:+21.0C\x1b[2J",
       "\\x1B]0;owned\\x07Te:+21.0C\\x1B[2J"},
      {"a\r\n\tb\x7f", "a\\r\\n\\tb\\x7F"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      // C1 controls: CSI as UTF-8 (U+009B) and as a lone byte.
      {"\xc2\x9b"
       "2J",
       "\\xC2\\x9B2J"},
      {"\x9b"
       "2J",
       "\\x9B2J"},
      // No UTF-8: overlong, cut, a surrogate, beyond U+10FFFF.
      {"\xc0\xaf", "\\xC0\\xAF"},
      {"\xe6\xb8", "\\xE6\\xB8"},
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      // Controls that reorder what the terminal shows: a right-to-left
      // override (U+202E) and isolate (U+2067), a right-to-left mark
      // (U+200F) and the Arabic letter mark (U+061C); a neighbour of them
      // (U+2030, per mille) stays.
      {"Temp\xe2\x80\xae"
       "C\xc2\xb0",
       "Temp\\u202E"
       "C\xc2\xb0"},
      {"a\xe2\x81\xa7"
       "b\xe2\x80\x8f"
       "c\xd8\x9c",
       "a\\u2067b\\u200Fc\\u061C"},
      {"\xe2\x80\xb0", "\xe2\x80\xb0"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(bench::ForTerminal(c.text), c.shown) << c.shown;
  }
}

// An error with a parser's report under it: its lines stay lines, each
// shown as ForTerminal shows it.
TEST(ForTerminal, AMessageOfSeveralLinesKeepsItsBreaks) {
  EXPECT_EQ(bench::LinesForTerminal("config \x1b[2J.json: malformed\n"
                                    "* Line 1, Column 2\r\n  \xe2\x80\xae\n"),
            "config \\x1B[2J.json: malformed\n"
            "* Line 1, Column 2\\r\n  \\u202E\n");
}

TEST(ConsoleText, ASensorsLineCannotDriveTheTerminal) {
  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  // Declared before the console, which is given its address, and so destroyed after it.
  bench::OutputHealth health;
  bench::Console console(out, &health);
  bench::RunEvent event;
  event.devices = {9};
  event.text = "raw  text \x1b]0;owned\x07Te:+21.0C\r\x1b[2J";
  console.OnEvent(event);
  // A stream open for update needs a reposition between writing and reading; this also flushes
  // what the console wrote.
  std::rewind(out);
  char line[256] = {};
  ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
  std::fclose(out);
  // The newline straight after the text shows that the carriage return inside it was escaped and
  // the event stayed on one line.
  EXPECT_THAT(line, HasSubstr("dev 9  raw  text \\x1B]0;owned\\x07Te:+21.0C"
                              "\\r\\x1B[2J\n"));
  EXPECT_TRUE(health.Check());
}

// A line's event on a line of many devices names the first few.
TEST(ConsoleText, ALongLinesEventNamesItsFirstDevices) {
  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  bench::OutputHealth health;
  bench::Console console(out, &health);
  bench::RunEvent event;
  for (unsigned int dev = 1; dev <= 10000; ++dev) event.devices.push_back(dev);
  event.text = "port /dev/ttyUSB0 failed: the line hung up";
  console.OnEvent(event);
  std::rewind(out);
  char line[512] = {};
  ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
  std::fclose(out);
  EXPECT_THAT(line, HasSubstr("  dev 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 and 9990 "
                              "more  port /dev/ttyUSB0 failed: the line hung "
                              "up\n"));
}

// Writes the events through a CsvLog and returns the whole file. Every call uses the same path, so
// the last check for no apostrophe also needs each log to start the file afresh.
std::string CsvOf(const std::vector<bench::RunEvent>& events) {
  const std::string path = ::testing::TempDir() + "text_safety.csv";
  {
    // The block destroys the log before the file is read back.
    bench::OutputHealth health;
    bench::CsvLog csv(path, health);
    for (const bench::RunEvent& event : events) csv.OnEvent(event);
    EXPECT_TRUE(health.Check());
  }
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A reading's row: its cells after the event's name are empty.
const std::string kNothingElse = ",,,,,,,,";

TEST(CsvText, TextCellsNeverStartAFormulaAndNumbersStayNumbers) {
  std::vector<bench::RunEvent> events;
  for (const char* registers :
       {"=HYPERLINK(\"http://x\")", "+1+2", "-2+3", "@SUM(A1)", "\tx", "\rx",
        "Te:\x1b[2J+21.0C\x7f"}) {
    bench::RunEvent event;
    event.kind = bench::EventKind::kReading;
    event.devices = {9};
    event.registers = registers;
    event.temperature = -5.0;
    event.humidity = 40.0;
    events.push_back(event);
  }
  const std::string csv = CsvOf(events);
  EXPECT_THAT(csv, HasSubstr(",9,-5.00,40.00,\"'=HYPERLINK(\"\"http://x\"\")\","
                             "reading" +
                             kNothingElse + "\n"));
  EXPECT_THAT(csv,
              HasSubstr(",9,-5.00,40.00,'+1+2,reading" + kNothingElse + "\n"));
  EXPECT_THAT(csv,
              HasSubstr(",9,-5.00,40.00,'-2+3,reading" + kNothingElse + "\n"));
  EXPECT_THAT(
      csv, HasSubstr(",9,-5.00,40.00,'@SUM(A1),reading" + kNothingElse + "\n"));
  EXPECT_THAT(csv,
              HasSubstr(",9,-5.00,40.00,'\tx,reading" + kNothingElse + "\n"));
  EXPECT_THAT(
      csv, HasSubstr(",9,-5.00,40.00,\"'\rx\",reading" + kNothingElse + "\n"));
  // A terminal's escape sequence and DEL, written as text.
  EXPECT_THAT(csv, HasSubstr(",9,-5.00,40.00,Te:\\x1B[2J+21.0C\\x7F,reading" +
                             kNothingElse + "\n"));
  EXPECT_THAT(csv, Not(HasSubstr("\x1b")));
  // A register read stays as it was.
  bench::RunEvent plain;
  plain.kind = bench::EventKind::kReading;
  plain.devices = {7, 8};
  plain.registers = "holding 1..2: 6300 4400";
  plain.temperature = 23.0;
  plain.humidity = 44.0;
  EXPECT_THAT(CsvOf({plain}),
              HasSubstr(",7 8,23.00,44.00,holding 1..2: 6300 4400,reading" +
                        kNothingElse + "\n"));
  EXPECT_THAT(CsvOf({plain}), Not(HasSubstr("'")));
}

// The cells of what an event says: its identifiers are text, guarded as
// the registers are; its value and limit are numbers, a minus kept.
TEST(CsvText, IdentifiersOfChangeReportsAndAlarmsAreGuardedValuesStayNumbers) {
  bench::RunEvent report;
  report.kind = bench::EventKind::kChangeReport;
  report.devices = {9};
  report.fields["id"] = "=1+1";
  report.fields["value"] = -3.5;
  bench::RunEvent alarm;
  alarm.kind = bench::EventKind::kAlarmRaised;
  alarm.devices = {9};
  alarm.fields["id"] = "@A1";
  alarm.fields["level"] = 2;
  alarm.fields["value"] = -12.25;
  alarm.fields["limit"] = -10.0;
  const std::string csv = CsvOf({report, alarm});
  EXPECT_THAT(csv, HasSubstr(",9,,,,change report,'=1+1,-3.50,,,,,,\n"));
  EXPECT_THAT(csv, HasSubstr(",9,,,,alarm raised,,-12.25,'@A1,2,-10.00,,,\n"));
}

}  // namespace
