// The lines of a trace, a capture and a script are read up to a limit: a
// longer line is refused with its number, read no further than the limit,
// and a line of exactly the limit is read as any other.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/bench/tool_runner.h"
#include "tools/sensor-bench/shared/bounded_lines.h"
#include "tools/sensor-bench/shared/usage_error.h"

namespace {

using namespace tool_runner;
using bench::kLongestInputLine;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kTooLong =
    ": longer than " + std::to_string(kLongestInputLine) + " bytes";

TEST(BoundedLines, ReadsEveryLineUpToTheLimit) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> lines;
  };
  const Case kCases[] = {
      {"lines and a blank one", "a\n\nb\n", {"a", "", "b"}},
      {"a last line without its break", "a\nb", {"a", "b"}},
      {"nothing", "", {}},
      {"a line of exactly the limit",
       "a\n" + std::string(kLongestInputLine, 'x') + "\nb\n",
       {"a", std::string(kLongestInputLine, 'x'), "b"}},
      {"the limit without a break",
       std::string(kLongestInputLine, 'x'),
       {std::string(kLongestInputLine, 'x')}},
  };
  for (const Case& c : kCases) {
    std::istringstream in(c.input);
    bench::BoundedLines lines(in, "trace");
    std::vector<std::string> read;
    for (std::string text; lines.Next(text);) read.push_back(text);
    EXPECT_EQ(read, c.lines) << c.name;
  }
}

TEST(BoundedLines, ALongerLineIsRefusedWithItsNumberReadNoFurther) {
  const std::string first = "{\"capture\":\"sensor-bench\"}\n";
  std::istringstream in(first + std::string(3 * kLongestInputLine, 'x') +
                        "\nnever read\n");
  bench::BoundedLines lines(in, "capture");
  std::string text;
  ASSERT_TRUE(lines.Next(text));
  try {
    lines.Next(text);
    FAIL() << "a line over the limit was read";
  } catch (const bench::UsageError& e) {
    EXPECT_EQ(std::string(e.what()),
              "capture line 2" + kTooLong + ", the longest line read");
  }
  // The limit and the byte past it, no more of the line.
  EXPECT_EQ(static_cast<size_t>(in.tellg()),
            first.size() + kLongestInputLine + 1);
  EXPECT_LE(text.size(), kLongestInputLine);
}

// The file's lines with `line` put in at `number` (from 1).
std::string With(const std::string& path, size_t number,
                 const std::string& line) {
  std::vector<std::string> lines = Lines(path);
  lines.insert(lines.begin() + static_cast<long>(number - 1), line);
  std::string text;
  for (const std::string& each : lines) text += each + "\n";
  return text;
}

// A line of JSON made `length` bytes long by spaces after it.
std::string PaddedTo(const std::string& json, size_t length) {
  return json + std::string(length - json.size(), ' ');
}

struct Reader {
  const char* name;
  // The command before the file, and the file's name in the error.
  std::string command;
  std::string named;
};

// Each reader of lines, given one `line` at line 3 of a file it reads.
std::vector<std::pair<Reader, Outcome>> ReadWith(const std::string& line,
                                                 const std::string& tag) {
  const std::string dir = ::testing::TempDir();
  const std::string captures = std::string(CAPTURES_DIR) + "/mixed_bus";
  const std::string script = Data("replay_script.jsonl");
  // A trace to report on: the script's replay.
  const std::string trace = dir + "input_lines.trace";
  const Outcome replayed = Bench("replay " + Data("replay.json") + " " +
                                 script + " --trace " + trace);
  EXPECT_EQ(replayed.exit_code, 0) << replayed.output;

  const std::string long_trace =
      TempFile("input_lines_" + tag + ".trace", With(trace, 3, line));
  const std::string long_capture =
      TempFile("input_lines_" + tag + ".capture",
               With(captures + "/capture.jsonl", 3, line));
  const std::string long_script =
      TempFile("input_lines_" + tag + ".jsonl", With(script, 3, line));
  std::vector<std::pair<Reader, Outcome>> outcomes;
  const Reader kReaders[] = {
      {"report of a trace",
       "report " + long_trace + " -o " + dir + "input_lines.html",
       long_trace + " line 3"},
      {"replay --capture",
       "replay " + captures + "/config.json --capture " + long_capture,
       "capture line 3"},
      {"replay of a script",
       "replay " + Data("replay.json") + " " + long_script, "script line 3"},
  };
  for (const Reader& reader : kReaders) {
    outcomes.emplace_back(reader, Bench(reader.command));
  }
  return outcomes;
}

TEST(InputLines, ALineOverTheLimitIsRefusedNamingIt) {
  for (const auto& [reader, outcome] :
       ReadWith(std::string(3 * kLongestInputLine, 'x'), "over")) {
    EXPECT_EQ(outcome.exit_code, 2) << reader.name << ": " << outcome.output;
    EXPECT_THAT(outcome.output, HasSubstr(reader.named + kTooLong))
        << reader.name;
  }
}

// A line of the limit, spaces after a line each reader takes, is read as
// that line: the reader goes on past it as it would without the spaces.
TEST(InputLines, ALineAtTheLimitIsRead) {
  const std::string blank = PaddedTo("", kLongestInputLine);
  for (const auto& [reader, outcome] : ReadWith(blank, "at")) {
    EXPECT_EQ(outcome.exit_code, 0) << reader.name << ": " << outcome.output;
    EXPECT_THAT(outcome.output, Not(HasSubstr("longer than"))) << reader.name;
  }
  const std::string padded_poll =
      PaddedTo(R"({"dev":7,"op":"RefreshStatus"})", kLongestInputLine);
  const Outcome padded =
      Bench("replay " + Data("replay.json") + " " +
            TempFile("input_lines_padded.jsonl",
                     With(Data("replay_script.jsonl"), 2, padded_poll)));
  EXPECT_EQ(padded.exit_code, 0) << padded.output;
}

}  // namespace
