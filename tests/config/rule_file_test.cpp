// The rule file of mode 1: which candidate is read, how its [AI] rows are
// split, what is printed, and which errors reach the caller of InitSetting.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include <boost/property_tree/exceptions.hpp>
#include <boost/property_tree/ini_parser.hpp>

#include "config/rule_file.h"
#include "tests/support/device_probe.h"
#include "tests/support/site_folder.h"

namespace {

// A valid rule file whose one row names the file it came from.
std::string RuleFileMarked(const std::string& marker) {
  // The marker stands before the comma and so ends up as `first` of the stored pair. The [ALARM]
  // section needs an entry, because the reader throws when that section is missing or empty.
  return "[AI]\n温度=" + marker + ",室内环境温度\n[ALARM]\nHIGH=1\n";
}

// Fixture for reading the rule file directly on a device, without InitSetting. Paths in the tests
// are relative to the site folder, as are the candidates the device looks for.
struct RuleFileTest : SiteFolder {
  DeviceProbe device;
  // A reference into the device, so rows put here before a read are what the read finds. It must
  // stay declared after `device`, which has to exist when it is bound.
  config::AiRuleMap& rules = device.ai_rule_map_;

  void SetUp() override {
    SiteFolder::SetUp();
    // The id is part of the candidate names (ini/7.ini), so it is set before any read.
    device.data_id_ = 7;
  }

  // Reads the rule file of data id 7 as mode 1 does; returns what was
  // printed.
  std::string Read() {
    // Discards what was printed earlier, so the result holds this read's output alone. When the
    // read throws, nothing is returned and only the table can be checked.
    device.diagnostics.Take();
    device.ReadRuleFile();
    return device.diagnostics.Take();
  }
};

struct PrecedenceCase {
  // Files to create, each marked with its own path; their order here has no effect on the choice.
  std::vector<std::string> files;
  std::string chosen;  // as printed, relative to the site folder
};

// Lets a failing case be shown by its expected file instead of by its bytes.
std::ostream& operator<<(std::ostream& out, const PrecedenceCase& c) {
  return out << c.chosen;
}

class RuleFilePrecedence
    : public RuleFileTest,
      public ::testing::WithParamInterface<PrecedenceCase> {};

TEST_P(RuleFilePrecedence, FirstExistingCandidateIsTaken) {
  const PrecedenceCase& c = GetParam();
  // The marker is the file's path, so the value stored for 温度 tells which candidate was read.
  for (const std::string& file : c.files) Write(file, RuleFileMarked(file));

  const std::string out = Read();
  // The length check comes first because size() - 5 would wrap around for a shorter string.
  const bool yaml = c.chosen.size() > 5 &&
                    c.chosen.compare(c.chosen.size() - 5, 5, ".yaml") == 0;
  if (yaml) {
    // A YAML candidate still wins its place and is printed, but it leaves the table empty and does
    // not fall through to the next candidate.
    EXPECT_TRUE(rules.empty()) << "a YAML rule file is not read";
    EXPECT_EQ(out, "parse ini/yaml filename:./" + c.chosen + "\nAI 7\n");
  } else {
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules.at("温度").first, c.chosen);
    EXPECT_EQ(out, "parse ini/yaml filename:./" + c.chosen + "\nAI 7\nfirst:" +
                       "温度 second:" + c.chosen + " name:室内环境温度\n");
  }
}

// Taken together the cases fix an order: the device's own file before general_temp_humid, both in
// ini before those in ini/varnel, and .yaml before .ini where the two compete under one name. The
// fourth case adds near misses that must not match: another id, a different letter case, and a
// file outside ini.
INSTANTIATE_TEST_SUITE_P(
    Candidates, RuleFilePrecedence,
    ::testing::Values(
        PrecedenceCase{{"ini/7.ini", "ini/general_temp_humid.ini"},
                       "ini/7.ini"},
        PrecedenceCase{{"ini/general_temp_humid.ini", "ini/varnel/7.ini"},
                       "ini/general_temp_humid.ini"},
        PrecedenceCase{
            {"ini/varnel/7.ini", "ini/varnel/general_temp_humid.ini"},
            "ini/varnel/7.ini"},
        PrecedenceCase{{"ini/varnel/general_temp_humid.ini", "ini/70.ini",
                        "ini/General_temp_humid.ini", "7.ini"},
                       "ini/varnel/general_temp_humid.ini"},
        PrecedenceCase{{"ini/7.yaml", "ini/7.ini"}, "ini/7.yaml"},
        PrecedenceCase{{"ini/general_temp_humid.yaml",
                        "ini/general_temp_humid.ini", "ini/varnel/7.ini"},
                       "ini/general_temp_humid.yaml"},
        PrecedenceCase{{"ini/general_temp_humid.yaml", "ini/7.ini"},
                       "ini/7.ini"},
        PrecedenceCase{
            {"ini/varnel/7.yaml", "ini/varnel/general_temp_humid.ini"},
            "ini/varnel/7.yaml"}));

// Finding no candidate is not an error: the model's file is reported as missing, the file name is
// printed empty, and the row stored before stays.
TEST_F(RuleFileTest, NoCandidateLeavesTheTableAlone) {
  Write("ini/8.ini", RuleFileMarked("other device"));
  rules["湿度"] = {"911143200001", "earlier"};
  EXPECT_EQ(Read(),
            "data_id:7 model:general_temp_humid b ini not found\n"
            "parse ini/yaml filename:\n");
  EXPECT_EQ(rules.size(), 1u);
}

// Spaces around key and value are trimmed, and rows outside [AI] are ignored. Only the first comma
// splits, so 露点 keeps "露点,第二个,逗号" as its name, while 湿度 without a comma uses its whole value as
// both id and name. A ; or # starts a comment only at the start of a line, so "#1;x" stays in the
// name.
TEST_F(RuleFileTest, RowsAreSplitAtTheFirstCommaAndListedInKeyOrder) {
  Write("ini/7.ini",
        "; site rules\n"
        "stray=before any section\n"
        "[OTHER]\n"
        "温度=not this one\n"
        "[AI]\n"
        "  露点 = 911143300001,露点,第二个,逗号  \n"
        "# a comment line\n"
        "湿度=911143200001\n"
        "温度=911143000001,室内环境温度#1;x\n"
        "[ALARM]\n"
        "HIGH=1\n");
  // The row in the file replaces this one, while 气压, which the file does not mention, survives and
  // is listed too: three rows read and one kept make four. The list follows the UTF-8 bytes of the
  // keys, not the file.
  rules["温度"] = {"earlier", "earlier"};
  rules["气压"] = {"911143700001", "气压"};

  EXPECT_EQ(Read(),
            "parse ini/yaml filename:./ini/7.ini\n"
            "AI 7\n"
            "first:气压 second:911143700001 name:气压\n"
            "first:温度 second:911143000001 name:室内环境温度#1;x\n"
            "first:湿度 second:911143200001 name:911143200001\n"
            "first:露点 second:911143300001 name:露点,第二个,逗号\n");
  EXPECT_EQ(rules.size(), 4u);
}

// Files the reader refuses, or without the two sections: the error reaches
// the caller, with whatever [AI] rows were stored before it.
struct BrokenCase {
  const char* label;
  std::string content;
  std::string message;  // part of the error's text
  // Zero when the text itself is refused, since parsing finishes before any row is stored. A
  // missing or empty [ALARM] is noticed only after the [AI] rows are in the table, so those stay.
  std::size_t rows_kept;
};

std::ostream& operator<<(std::ostream& out, const BrokenCase& c) {
  return out << c.label;
}

class BrokenRuleFile : public RuleFileTest,
                       public ::testing::WithParamInterface<BrokenCase> {};

// Catches the common base class, because a refused text and a missing section raise different
// types derived from it.
TEST_P(BrokenRuleFile, ErrorOfTheReaderReachesTheCaller) {
  const BrokenCase& c = GetParam();
  Write("ini/7.ini", c.content);
  try {
    Read();
    // Reached only if the read returned normally; without it a case that throws nothing could
    // pass.
    ADD_FAILURE() << "no error";
  } catch (const boost::property_tree::ptree_error& error) {
    EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
        << error.what();
  }
  EXPECT_EQ(rules.size(), c.rows_kept);
}

// An empty section counts as a missing one, and section names are case-sensitive. The duplicate
// cases keep no rows although the rows before the duplicate are valid.
INSTANTIATE_TEST_SUITE_P(
    Table, BrokenRuleFile,
    ::testing::Values(
        BrokenCase{"empty AI", "[AI]\n[ALARM]\nHIGH=1\n", "No such node", 0},
        BrokenCase{"lower-case ai", "[ai]\n温度=1,a\n[ALARM]\nHIGH=1\n",
                   "No such node", 0},
        BrokenCase{"no ALARM", "[AI]\n温度=1,a\n", "No such node", 1},
        BrokenCase{"empty ALARM", "[AI]\n温度=1,a\n湿度=2,b\n[ALARM]\n",
                   "No such node", 2},
        BrokenCase{"duplicate key", "[AI]\n温度=1,a\n温度=2,b\n[ALARM]\nH=1\n",
                   "duplicate key name", 0},
        BrokenCase{"duplicate section",
                   "[AI]\n温度=1,a\n[ALARM]\nH=1\n[AI]\n湿度=2,b\n",
                   "duplicate section name", 0},
        BrokenCase{"unmatched bracket", "[AI\n温度=1,a\n", "unmatched '['", 0},
        BrokenCase{"no equals sign", "[AI]\n温度\n", "'=' character not found",
                   0},
        BrokenCase{"empty key", "[AI]\n=1,a\n", "key expected", 0}));

TEST_F(RuleFileTest, UnreadableFileReachesTheCaller) {
  std::filesystem::create_directories("ini/7.ini");  // exists, not a file
  EXPECT_THROW(Read(), boost::property_tree::ptree_error);
}

// Only a regular file is read as a rule file. Anything else at a candidate's
// name is refused at once with the reader's error naming it: a FIFO would
// wait for a writer forever, a device such as /dev/zero would fill the
// host's memory.
TEST_F(RuleFileTest, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
  // `make` puts the object at the candidate's name, and `reason` is the part of the error text
  // that tells the kinds apart. The functions return void, as ASSERT_EQ requires; a failed one
  // leaves only that function.
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* reason;
  };
  // The functions below capture this by reference, so it must outlive the table.
  const std::string name = "ini/7.ini";
  const Case cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); }, "a FIFO"},
      {"a directory", [&] { std::filesystem::create_directories(name); },
       "a directory"},
      {"a link to /dev/zero",
       [&] { std::filesystem::create_symlink("/dev/zero", name); }, "a device"},
      {"a socket",
       [&] {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::snprintf(address.sun_path, sizeof address.sun_path, "%s",
                       name.c_str());
         // Binding creates the socket's entry in the folder, and the entry remains after the
         // descriptor is closed.
         ASSERT_EQ(
             ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address),
             0);
         ::close(fd);
       },
       "a socket"},
      {"a file beyond 1 MiB",
       [&] {
         // The content is a valid rule file followed by one comment line of 1048576 semicolons.
         // The leading text pushes it over the limit, so its size is the only ground for refusal.
         Write(name,
               "[AI]\n温度=1,a\n[ALARM]\nH=1\n" + std::string(1 << 20, ';'));
       },
       "larger than 1 MiB"},
  };
  // Creating a FIFO, a link or a socket does not create the parent folder.
  std::filesystem::create_directories("ini");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the previous case's object, whatever its kind, since creating the next one fails if
    // the name is taken. Of a link only the link itself is removed, not its target.
    std::filesystem::remove_all(name);
    c.make();
    try {
      Read();
      ADD_FAILURE() << "read";
    } catch (const boost::property_tree::ptree_error& error) {
      const std::string what = error.what();
      // The error must name the path as the device looks it up, with the leading "./".
      EXPECT_NE(what.find("./" + name), std::string::npos) << what;
      EXPECT_NE(what.find(c.reason), std::string::npos) << what;
    }
    EXPECT_TRUE(rules.empty());
  }
}

// The check for a regular file applies to what a link points at, not to the link itself.
TEST_F(RuleFileTest, LinkToARegularFileIsRead) {
  Write("site/rules.ini", RuleFileMarked("911143500001"));
  std::filesystem::create_directories("ini");
  // A relative target is resolved from the link's own folder, hence the "../" to leave ini.
  std::filesystem::create_symlink("../site/rules.ini", "ini/7.ini");
  Read();
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules.at("温度").first, "911143500001");
}

// The sections as the settings check reads them: rows in file order, and a
// section that is not there, has no entries or is only a key before the
// first section has no rows, without an error.
struct SectionsCase {
  const char* label;
  std::string content;
  // Values stay as written, not split at the comma: 露点=9,a gives "9,a".
  config::RuleRows ai;
  config::RuleRows alarm;
};

std::ostream& operator<<(std::ostream& out, const SectionsCase& c) {
  return out << c.label;
}

// Needs no device, because ReadRuleSections takes the path directly and returns the rows.
class RuleFileSections : public SiteFolder,
                         public ::testing::WithParamInterface<SectionsCase> {};

TEST_P(RuleFileSections, RowsInFileOrderAndMissingSectionsEmpty) {
  const SectionsCase& c = GetParam();
  Write("ini/7.ini", c.content);
  const config::RuleSections sections = config::ReadRuleSections("ini/7.ini");
  EXPECT_EQ(sections.ai, c.ai);
  EXPECT_EQ(sections.alarm, c.alarm);
}

// Two of these contents, the empty sections and the missing [ALARM], make the device's reader
// throw in the table of broken files; here they merely give no rows. "AI=1" before any section is
// a plain key and must not be taken for the section.
INSTANTIATE_TEST_SUITE_P(
    Table, RuleFileSections,
    ::testing::Values(
        SectionsCase{"file order",
                     "stray=1\n[OTHER]\n温度=no\n[AI]\n露点=9,a\n温度=1,b\n"
                     "湿度=2\n[ALARM]\nHIGH=1\n",
                     {{"露点", "9,a"}, {"温度", "1,b"}, {"湿度", "2"}},
                     {{"HIGH", "1"}}},
        SectionsCase{"no sections", "[OTHER]\nx=1\n", {}, {}},
        SectionsCase{
            "keys before any section", "AI=1\nALARM=2\n[OTHER]\nx=1\n", {}, {}},
        SectionsCase{"empty sections", "[AI]\n[ALARM]\n", {}, {}},
        SectionsCase{"no ALARM", "[AI]\n温度=1,a\n", {{"温度", "1,a"}}, {}}));

// Leniency ends at missing sections: text that cannot be parsed still throws.
TEST_F(SiteFolder, RuleFileSectionsPassOnTheReadersError) {
  Write("ini/7.ini", "[AI\n温度=1,a\n");
  EXPECT_THROW(config::ReadRuleSections("ini/7.ini"),
               boost::property_tree::ini_parser_error);
}

// Through the device: mode 1 reads the rule file in InitSetting, and an
// error ends InitSetting before the host's Modbus settings.
struct RuleFileSettings : SiteFolder {
  DeviceProbe device;

  // The id is set first, because InitSetting looks for the rule file under that id.
  bool Init(const Json::Value& settings) {
    device.data_id_ = 7;
    return device.InitSetting(settings);
  }

  // Counts the InitSetting calls the host has recorded: 1 shows that the device got as far as the
  // host's settings, 0 that it stopped before them.
  std::size_t HostInitCalls() {
    return device.host().CallsNamed("InitSetting").size();
  }
};

// Settings without b_mode select mode 1, so an empty object is enough to have the rule file read.
TEST_F(RuleFileSettings, ModeOneLoadsTheRows) {
  Write("ini/general_temp_humid.ini", RuleFileMarked("911143500001"));
  EXPECT_TRUE(Init(Json::objectValue));
  EXPECT_EQ(
      device.ai_rule_map_.at("温度"),
      std::make_pair(std::string("911143500001"), std::string("室内环境温度")));
  EXPECT_EQ(HostInitCalls(), 1u);
}

// The file has no [ALARM], so its one row is stored before the error. The table keeps that row
// although the host was never called.
TEST_F(RuleFileSettings, ErrorLeavesInitSettingBeforeTheHostSettings) {
  Write("ini/7.ini", "[AI]\n温度=911143500001,机房温度\n");
  EXPECT_THROW(Init(Json::objectValue), boost::property_tree::ptree_bad_path);
  EXPECT_EQ(device.ai_rule_map_.size(), 1u);
  EXPECT_EQ(HostInitCalls(), 0u);
}

// The same file would make mode 1 throw, so a normal return shows that it was not opened. The mode
// is given as text, which is accepted like a number.
TEST_F(RuleFileSettings, OtherModesDoNotLookForARuleFile) {
  Write("ini/7.ini", "[AI]\n温度=911143500001,机房温度\n");  // would throw
  Json::Value settings;
  settings["appSetting"]["b_mode"] = "2";
  EXPECT_TRUE(Init(settings));
  EXPECT_TRUE(device.ai_rule_map_.empty());
}

}  // namespace
