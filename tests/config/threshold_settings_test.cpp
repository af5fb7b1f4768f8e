// The threshold settings: coded alarms of mode 3 with their lines, and the
// four threshold maps of mode 5.
#include <gtest/gtest.h>

#include "config/threshold_settings.h"
#include "tests/support/device_probe.h"
#include "tests/support/json_text.h"
#include "tests/support/site_folder.h"

namespace {

// Fixture for mode 3. The references are views into the device's maps, so a test can fill them
// before a read and inspect them after it; they have to follow `device` in the declaration order.
struct CodedAlarmsTest : ::testing::Test {
  DeviceProbe device;
  std::map<std::string, int>& levels = device.alarm_level_map_;
  std::map<std::string, float>& limits = device.alarm_limit_map_;
  std::map<std::string, std::string>& ids = device.alarm_id_map_;
  std::map<std::string, std::string>& names = device.signal_name_map_;

  // The id begins the "is missing" lines, as in "7 ID is missing".
  void SetUp() override { device.data_id_ = 7; }

  // Reads the settings as mode 3 does; returns what was printed.
  std::string Read(const std::string& settings) {
    const Json::Value parsed = ParseJson(settings);
    // Drops earlier output, so that a test calling Read twice compares each read on its own.
    device.diagnostics.Take();
    device.ReadCodedAlarms(parsed);
    return device.diagnostics.Take();
  }
};

// The identifier joins NMAlarmID, ID and SignalNumber in that order, each followed by a semicolon,
// and the number 12 becomes text: "A1;12;3;". Level and limit are set beforehand because the entry
// does not hold them; the read only looks them up for its summary line.
TEST_F(CodedAlarmsTest, EachCodeGetsItsNameAndJoinedIdentifier) {
  levels["017010"] = 2;
  limits["017010"] = 30.5f;
  EXPECT_EQ(Read(R"({"thresholdSetting": {
      "017010": {"SignalName": "温度过高", "NMAlarmID": "A1", "ID": 12,
                 "SignalNumber": "3"}}})"),
            "here 1\nhere 2\nhere 017010\n"
            "alarm:017010:A1;12;3; level:2 value:30.5\n");
  EXPECT_EQ(ids, (std::map<std::string, std::string>{{"017010", "A1;12;3;"}}));
  EXPECT_EQ(names,
            (std::map<std::string, std::string>{{"017010", "温度过高"}}));
}

// An absent or null part is reported, while an empty string is accepted silently; both leave their
// place empty, so the semicolons keep their count. A missing SignalName is not reported and stores
// no name.
TEST_F(CodedAlarmsTest, MissingPartsAreReportedAndLeftEmpty) {
  EXPECT_EQ(Read(R"({"thresholdSetting": {
      "017011": {"SignalName": "湿度过高", "ID": null},
      "017012": {"NMAlarmID": "N", "SignalNumber": ""}}})"),
            "here 1\nhere 2\n"
            "here 017011\n7 NMAlarmID is missing\n7 ID is missing\n"
            "7 SignalNumber is missing\nalarm:017011:;;; level:0 value:0\n"
            "here 017012\n7 ID is missing\n"
            "alarm:017012:N;;; level:0 value:0\n");
  EXPECT_EQ(ids.at("017011"), ";;;");
  EXPECT_EQ(ids.at("017012"), "N;;;");
  EXPECT_EQ(names.count("017012"), 0u);
  EXPECT_EQ(levels.at("017012"), 0) << "the summary's lookup adds the code";
  EXPECT_EQ(limits.count("017011"), 1u);
}

// Unlike mode 5, this read does not clear the maps. Code 017010 gets a new identifier, 017014 is
// not in the settings and keeps its own, and a name changes only when the entry brings one.
TEST_F(CodedAlarmsTest, ReadingAgainReplacesCodeByCode) {
  ids["017014"] = "kept;;;";
  names["017010"] = "earlier name";
  Read(R"({"thresholdSetting": {"017010": {"ID": "9"}}})");
  EXPECT_EQ(ids.at("017010"), ";9;;");
  EXPECT_EQ(ids.at("017014"), "kept;;;");
  EXPECT_EQ(names.at("017010"), "earlier name") << "no SignalName: untouched";
}

// The code is printed before its value is examined, so each skipped entry leaves its "here" line
// but no summary line.
TEST_F(CodedAlarmsTest, MembersThatAreNotObjectsAreSkippedAfterTheirLine) {
  EXPECT_EQ(Read(R"({"thresholdSetting": {
      "017010": "text", "017011": 5, "017012": [1, 2], "017013": null}})"),
            "here 1\nhere 2\nhere 017010\nhere 017011\nhere 017012\n"
            "here 017013\n");
  EXPECT_TRUE(ids.empty());
  EXPECT_TRUE(names.empty());
}

// A null thresholdSetting is treated like an absent one. Text or a number passes that first check,
// hence "here 2", but has no members to go through.
TEST_F(CodedAlarmsTest, WithoutMembersNothingIsStored) {
  EXPECT_EQ(Read(R"({"appSetting": {}})"), "here 1\n");
  EXPECT_EQ(Read(R"({"thresholdSetting": null})"), "here 1\n");
  EXPECT_EQ(Read(R"({"thresholdSetting": "017010"})"), "here 1\nhere 2\n");
  EXPECT_EQ(Read(R"({"thresholdSetting": 17010})"), "here 1\nhere 2\n");
  EXPECT_TRUE(ids.empty());
}

// An array is not skipped like text or a number: the exception leaves the read both when the array
// replaces the whole object and when it replaces a single field.
TEST_F(CodedAlarmsTest, ArraysMakeTheJsonLibraryThrow) {
  EXPECT_THROW(Read(R"({"thresholdSetting": [{"ID": "1"}]})"),
               Json::LogicError);
  EXPECT_THROW(Read(R"({"thresholdSetting": {"017010": {"ID": [1]}}})"),
               Json::LogicError);
}

// Mode 5.
struct ThresholdMapsTest : ::testing::Test {
  DeviceProbe device;
  // One map for each kind of rule, keyed by signal name, so one signal can have up to four rules.
  config::ThresholdMap& up = device.up_threshold_map_;
  config::ThresholdMap& up2 = device.up2_threshold_map_;
  config::ThresholdMap& low = device.low_threshold_map_;
  config::ThresholdMap& low2 = device.low2_threshold_map_;

  // Reads the settings into the device's maps as mode 5 does; returns what
  // was printed.
  std::string Read(const std::string& settings) {
    const Json::Value parsed = ParseJson(settings);
    device.diagnostics.Take();
    // The reader reaches the maps only through this function. The return type is spelled out
    // because a deduced one would drop the reference, and the rules would not reach the device's
    // maps.
    config::ReadThresholdMaps(
        parsed, [this](config::ThresholdKind kind) -> config::ThresholdMap& {
          return device.ThresholdMapOf(kind);
        });
    return device.diagnostics.Take();
  }
};

// Compares a stored rule with the expected one, except that `active` must be false whatever
// `expected` holds. The count is asserted first so that a missing rule ends this helper instead of
// making at() throw.
void ExpectRule(const config::ThresholdMap& map, const std::string& name,
                const threshold_rule& expected) {
  ASSERT_EQ(map.count(name), 1u) << name;
  const threshold_rule& rule = map.at(name);
  EXPECT_EQ(rule.alarm_id, expected.alarm_id);
  EXPECT_EQ(rule.threshold_value, expected.threshold_value);
  EXPECT_EQ(rule.recover_value, expected.recover_value);
  EXPECT_EQ(rule.active, false);
  EXPECT_EQ(rule.alarm_level, expected.alarm_level);
}

// The suffixes 001 to 004 stand for Up, Up2, Low and Low2 and are appended to the ID. Numbers may
// be given as text; the level "2.7" is cut to 2, and text that is no number, such as "x" or "lvl",
// counts as 0 without dropping the rule.
TEST_F(ThresholdMapsTest, EachRowFillsItsMapWithItsSuffix) {
  EXPECT_EQ(Read(R"({"thresholdSetting": {"t": {
      "ID": "9116430010", "SignalName": "温度",
      "UpValue": "30", "UpReconverValue": 28, "UpAlarmLevel": "2.7",
      "Up2Value": 35.5, "Up2ReconverValue": "33", "Up2AlarmLevel": 3,
      "LowValue": "-5", "LowReconverValue": "-2.5", "LowAlarmLevel": "1",
      "Low2Value": "x", "Low2ReconverValue": "-8", "Low2AlarmLevel": "lvl"}}})"),
            "");
  ExpectRule(up, "温度", {"9116430010001", 30.0f, 28.0f, false, 2});
  ExpectRule(up2, "温度", {"9116430010002", 35.5f, 33.0f, false, 3});
  ExpectRule(low, "温度", {"9116430010003", -5.0f, -2.5f, false, 1});
  ExpectRule(low2, "温度", {"9116430010004", 0.0f, -8.0f, false, 0});
}

// A rule needs its value, its recovery value and its level. The empty level, the absent level and
// the null recovery value each drop only their own rule, so Low is still stored.
TEST_F(ThresholdMapsTest, RulesWithoutAllThreeKeysAreLeftOut) {
  Read(R"({"thresholdSetting": {"t": {
      "ID": "T", "SignalName": "温度",
      "UpValue": 30, "UpReconverValue": 28, "UpAlarmLevel": "",
      "Up2Value": 35, "Up2ReconverValue": 33,
      "LowValue": 10, "LowReconverValue": 12, "LowAlarmLevel": 1,
      "Low2Value": 5, "Low2ReconverValue": null, "Low2AlarmLevel": 1}}})");
  EXPECT_TRUE(up.empty());
  EXPECT_TRUE(up2.empty());
  ExpectRule(low, "温度", {"T003", 10.0f, 12.0f, false, 1});
  EXPECT_TRUE(low2.empty());
}

// Entries are handled in the order of their keys. For 温度, "b" replaces the Up rule of "a" and adds
// Up2, but it has no Low keys, so X003 from "a" remains.
TEST_F(ThresholdMapsTest, LaterEntryOfTheSameSignalReplacesRowByRow) {
  Read(R"({"thresholdSetting": {
      "a": {"ID": "X", "SignalName": "温度",
            "UpValue": 30, "UpReconverValue": 28, "UpAlarmLevel": 1,
            "LowValue": 10, "LowReconverValue": 12, "LowAlarmLevel": 1},
      "b": {"ID": "Y", "SignalName": "温度",
            "UpValue": 31, "UpReconverValue": 29, "UpAlarmLevel": 3,
            "Up2Value": 35, "Up2ReconverValue": 33, "Up2AlarmLevel": 2},
      "c": {"ID": "Z", "SignalName": "湿度",
            "UpValue": 80, "UpReconverValue": 75, "UpAlarmLevel": 1}}})");
  ExpectRule(up, "温度", {"Y001", 31.0f, 29.0f, false, 3});
  ExpectRule(up2, "温度", {"Y002", 35.0f, 33.0f, false, 2});
  ExpectRule(low, "温度", {"X003", 10.0f, 12.0f, false, 1});
  ExpectRule(up, "湿度", {"Z001", 80.0f, 75.0f, false, 1});
  EXPECT_EQ(up.size(), 2u);
}

TEST_F(ThresholdMapsTest, EntriesWithoutUsableIdOrNameAreSkipped) {
  // A complete Up rule shared by entries "e" to "j", so that only the ID or the name can be why
  // one is skipped.
  const char* const rules =
      R"("UpValue": 30, "UpReconverValue": 28, "UpAlarmLevel": 1)";
  Read(std::string(R"({"thresholdSetting": {)") +
       R"("a": 5, "b": "text", "c": [1], "d": null,)" +
       R"("e": {"SignalName": "温度", )" + rules + "}," +
       R"("f": {"ID": "", "SignalName": "温度", )" + rules + "}," +
       R"("g": {"ID": "G", )" + rules + "}," +
       R"("h": {"ID": "H", "SignalName": "", )" + rules + "}," +
       R"("i": {"ID": null, "SignalName": "温度", )" + rules + "}," +
       R"("j": {"ID": 7, "SignalName": "湿度", )" + rules + "}}}");
  // Only "j" qualifies: its numeric ID 7 is taken as text and gives "7001".
  ASSERT_EQ(up.size(), 1u);
  ExpectRule(up, "湿度", {"7001", 30.0f, 28.0f, false, 1});
}

TEST_F(ThresholdMapsTest, EveryReadStartsFromEmptyMapsAndPrintsNothing) {
  const std::string loaded = R"({"thresholdSetting": {"t": {"ID": "T",
      "SignalName": "温度", "LowValue": 1, "LowReconverValue": 2,
      "LowAlarmLevel": 1}}})";
  // None of these settings yields a rule. The array is tolerated here, whereas mode 3 throws on
  // it.
  for (const char* settings :
       {R"({})", R"({"thresholdSetting": null})",
        R"({"thresholdSetting": [{"ID": "T", "SignalName": "温度"}]})",
        R"({"thresholdSetting": "T"})"}) {
    Read(loaded);
    // Leaves traces of earlier use, an active rule and an entry in another map, so the checks
    // below see whether all four maps are emptied.
    low.at("温度").active = true;
    up2["湿度"] = {};
    EXPECT_EQ(Read(settings), "") << settings;
    EXPECT_TRUE(up.empty() && up2.empty() && low.empty() && low2.empty())
        << settings;
  }
  // Loading the same settings again builds the rule anew, so an alarm that was active before does
  // not carry over.
  Read(loaded);
  EXPECT_FALSE(low.at("温度").active);
}

// The tolerance for an array ends at thresholdSetting itself: an array as a value or an object as
// an ID still throws.
TEST_F(ThresholdMapsTest, ArrayFieldMakesTheJsonLibraryThrow) {
  EXPECT_THROW(Read(R"({"thresholdSetting": {"t": {"ID": "T",
      "SignalName": "温度", "UpValue": [30], "UpReconverValue": 28,
      "UpAlarmLevel": 1}}})"),
               Json::LogicError);
  EXPECT_THROW(Read(R"({"thresholdSetting": {"t": {"ID": {"a": 1},
      "SignalName": "温度"}}})"),
               Json::LogicError);
}

// Through InitSetting: the mode selects the reader.
struct ThresholdSettingsByMode : SiteFolder {};

TEST_F(ThresholdSettingsByMode, OnlyTheSelectedModesTablesAreFilled) {
  // One entry that suits both readers: mode 3 uses its key as the alarm code, mode 5 uses the
  // signal name inside it.
  const std::string entries = R"("thresholdSetting": {"017010": {"ID": "T",
      "SignalName": "温度", "UpValue": 30, "UpReconverValue": 28,
      "UpAlarmLevel": 1}})";
  for (int mode : {1, 2, 3, 5}) {
    // A new device for each mode, since mode 3 does not clear its maps and leftovers would blur
    // the counts.
    DeviceProbe device;
    ASSERT_TRUE(device.InitSetting(ParseJson(R"({"appSetting": {"b_mode": )" +
                                             std::to_string(mode) + "}, " +
                                             entries + "}")));
    EXPECT_EQ(device.alarm_id_map_.size(), mode == 3 ? 1u : 0u) << mode;
    EXPECT_EQ(device.signal_name_map_.size(), mode == 3 ? 1u : 0u) << mode;
    EXPECT_EQ(device.up_threshold_map_.size(), mode == 5 ? 1u : 0u) << mode;
  }
}

}  // namespace
