// The device's appSetting keys: lenient reading, each key's conversion, the
// simulated reading, the data id, and the hand-over to the host.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "tests/device/sensor_defaults.h"
#include "tests/support/device_probe.h"
#include "tests/support/json_text.h"

namespace {

using settings_json::WithAppSetting;

// Settings written as JSON text go through InitSetting on a probe device, and the tests then
// compare its members, its printed diagnostics and the host calls it recorded. Init empties the
// diagnostics before the call and again after it, so `out` holds the text of that one call.
// Table-driven tests build a new probe for each case, so nothing carries over between rows, while
// tests that call Init twice on `device` rely on its state being kept.
struct SettingsTest : ::testing::Test {
  DeviceProbe device;
  std::string out;

  void SetUp() override { device.data_id_ = 42; }

  bool Init(const Json::Value& settings) {
    device.diagnostics.Take();
    const bool result = device.InitSetting(settings);
    out = device.diagnostics.Take();
    return result;
  }
};

TEST_F(SettingsTest, WithoutAppSettingTheDefaultsStay) {
  for (const char* settings : {"", "null", "[1]", R"("version")", "3"}) {
    SCOPED_TRACE(settings);
    DeviceProbe fresh;
    fresh.data_id_ = 42;
    // The empty string marks settings with no appSetting key at all. WithAppSetting("") would
    // build {"appSetting":}, which is not valid JSON and would throw.
    Json::Value value = *settings == '\0' ? Json::Value(Json::objectValue)
                                          : WithAppSetting(settings);
    EXPECT_TRUE(fresh.InitSetting(value));
    const std::string printed = fresh.diagnostics.Take();

    ExpectSensorDefaults(fresh);
    // The unary plus yields a temporary copy, so the assertion, which takes its arguments by
    // reference, binds to that copy and not to the field inside the record.
    EXPECT_EQ(+fresh.data_.data_id, 42u);
    EXPECT_EQ(+fresh.data_.temperature, 0.0f);
    EXPECT_NE(printed.find("GeneralTempHumid signal_index:0\n"),
              std::string::npos)
        << printed;
    // The trailing space matters: the line printed for a given mode starts with "InitSetting " and
    // the data id. The signal_index line checked above appears even without settings.
    EXPECT_EQ(printed.find("InitSetting "), std::string::npos) << printed;
    EXPECT_EQ(fresh.host().CallNames().back(), "InitSetting");
  }
}

// Each key from a device whose members were set away from their defaults,
// so that "unchanged" and "set to 0" are told apart.
struct KeyCase {
  const char* app_setting;
  const char* member;
  // A double holds both the int limits and widened floats exactly, so one column serves every
  // member and the comparison can be exact. That is why a row for a float member expects 0.1f: the
  // double 0.1 is a different number.
  double expected;
};

// Text without a number sets version, adjust, signal_index and b_mode to 0, but leaves a, b, ta
// and tb as they were. Null keeps the old value, and fractions are cut toward zero, so -1.5 gives
// -1. In the sim row 4294967296 is 2^32, whose low 32 bits are zero: wrapping to int would turn
// the simulation off, yet 1 is expected.
const KeyCase kKeyCases[] = {
    {R"({"version": 3})", "version", 3},
    {R"({"version": "3"})", "version", 3},
    {R"({"version": 3.7})", "version", 3},
    {R"({"version": "12abc"})", "version", 12},
    {R"({"version": "x"})", "version", 0},
    {R"({"version": null})", "version", 7},
    {R"({"adjust": -1.25})", "adjust", -1.25},
    {R"({"adjust": "0.5"})", "adjust", 0.5},
    {R"({"adjust": "warm"})", "adjust", 0},
    {R"({"adjust": 0.1})", "adjust", 0.1f},
    {R"({"signal_index": 2.9})", "signal_index", 2},
    {R"({"signal_index": -1.5})", "signal_index", -1},
    {R"({"signal_index": "1"})", "signal_index", 1},
    {R"({"signal_index": "x"})", "signal_index", 0},
    {R"({"signal_index": 1e30})", "signal_index", INT_MAX},
    {R"({"signal_index": -1e30})", "signal_index", INT_MIN},
    {R"({"signal_index": "nan"})", "signal_index", 0},
    {R"({"a": 0.5})", "a", 0.5},
    {R"({"a": "warm"})", "a", 4},
    {R"({"a": ""})", "a", 4},
    {R"({"a": true})", "a", 4},
    {R"({"b": "2.5"})", "b", 2.5},
    {R"({"b": "x"})", "b", 3},
    {R"({"ta": 1.5})", "ta", 1.5},
    {R"({"ta": "1.5"})", "ta", 1.5},
    {R"({"ta": "x"})", "ta", 2},
    {R"({"tb": -0.75})", "tb", -0.75},
    {R"({"tb": ""})", "tb", 1},
    {R"({"sim": 1})", "sim", 1},
    {R"({"sim": "1"})", "sim", 1},
    {R"({"sim": 2})", "sim", 1},
    {R"({"sim": true})", "sim", 0},  // its text "true" holds no number
    {R"({"sim": "0"})", "sim", 0},
    {R"({"b_mode": 2})", "b_mode", 2},
    {R"({"b_mode": "7"})", "b_mode", 7},
    {R"({"b_mode": "x"})", "b_mode", 0},
    {R"({"b_mode": null})", "b_mode", 4},
    // Whole numbers past the int range stop at its ends on every platform
    // instead of wrapping.
    {R"({"version": "4294967297"})", "version", INT_MAX},
    {R"({"version": -4294967297})", "version", INT_MIN},
    {R"({"b_mode": "4294967297"})", "b_mode", INT_MAX},
    {R"({"sim": "4294967296"})", "sim", 1},
    // A gain or offset that is no finite number keeps its value.
    {R"({"a": "nan"})", "a", 4},
    {R"({"b": "inf"})", "b", 3},
    {R"({"ta": "-inf"})", "ta", 2},
    {R"({"tb": "1e50"})", "tb", 1},
    // a and b act on the humidity, ta and tb on the temperature.
    {R"({"a": 0.5, "ta": 3})", "ta", 3},
    {R"({"tb": 9, "b": 8})", "b", 8},
};

double MemberValue(DeviceProbe& device, const std::string& member) {
  if (member == "version") return device.version_;
  if (member == "adjust") return device.adjust_;
  if (member == "signal_index") return device.signal_index_;
  if (member == "a") return device.a_;
  if (member == "b") return device.b_;
  if (member == "ta") return device.ta_;
  if (member == "tb") return device.tb_;
  if (member == "sim") return device.sim_;
  if (member == "b_mode") return device.b_mode_;
  // Without this failure a misspelt member name would return 0 and pass unnoticed in rows that
  // expect 0.
  ADD_FAILURE() << "no member " << member;
  return 0;
}

TEST_F(SettingsTest, EachKeyIsConvertedAsItHasAlwaysBeen) {
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(c.app_setting);
    DeviceProbe d;
    // These presets must match the "unchanged" rows of the table: {"version": null} expects the 7
    // set here and {"a": "warm"} the 4. Changing one means changing those rows too.
    d.version_ = 7;
    d.adjust_ = 5.0f;
    d.signal_index_ = 9;
    d.a_ = 4.0f;
    d.b_ = 3.0f;
    d.ta_ = 2.0f;
    d.tb_ = 1.0f;
    d.b_mode_ = 4;
    d.InitSetting(WithAppSetting(c.app_setting));
    EXPECT_EQ(MemberValue(d, c.member), c.expected) << c.member;
  }
}

TEST_F(SettingsTest, ModeLineIsPrintedOnlyWhenTheModeIsGiven) {
  Init(WithAppSetting(R"({"b_mode": "2", "signal_index": 1})"));
  EXPECT_NE(out.find("GeneralTempHumid signal_index:1\n"), std::string::npos)
      << out;
  // 42 is the data id from SetUp, and the mode given as the text "2" is printed as a number.
  EXPECT_NE(out.find("InitSetting 42 b_mode_:2\n"), std::string::npos) << out;
  EXPECT_LT(out.find("GeneralTempHumid"), out.find("InitSetting")) << out;

  // This second call runs on the same device, so the mode to be kept is the 2 set by the first
  // call.
  Init(WithAppSetting(R"({"b_mode": null})"));
  EXPECT_EQ(out.find("InitSetting "), std::string::npos) << out;
  EXPECT_EQ(device.b_mode_, 2);
}

TEST_F(SettingsTest, SimulationStartsFromTheFixedReading) {
  device.b_mode_ = 4;
  Init(WithAppSetting(R"({"sim": "1"})"));
  EXPECT_EQ(+device.data_.temperature, 24.5f);
  EXPECT_EQ(+device.data_.humidity, 36.0f);
  EXPECT_EQ(+device.data_.data_id, 42u);

  // Only a given sim key sets the reading.
  device.data_.temperature = 1.0f;
  // The simulation is still on from the first call, so 1.0 surviving shows that the reading is not
  // reset to 24.5 merely because sim_ is true.
  Init(WithAppSetting(R"({"version": 2})"));
  EXPECT_TRUE(device.sim_);
  EXPECT_EQ(+device.data_.temperature, 1.0f);

  DeviceProbe off;
  off.b_mode_ = 4;
  off.InitSetting(WithAppSetting(R"({"sim": true})"));
  EXPECT_EQ(+off.data_.temperature, 0.0f);
}

// A value the JSON library cannot turn into text stops InitSetting with the
// library's error before the host's own settings step.
TEST_F(SettingsTest, ArrayOrObjectValueThrowsBeforeTheHostStep) {
  for (const char* key : {"version", "adjust", "signal_index", "a", "b", "ta",
                          "tb", "sim", "b_mode"}) {
    for (const char* value : {"[1]", R"({"n": 1})"}) {
      SCOPED_TRACE(std::string(key) + ": " + value);
      DeviceProbe d;
      d.b_mode_ = 4;
      // When the key is "version" the object holds it twice and the parser keeps the later value,
      // the array or object. The leading 3 is then never read, which is why that key is left out
      // of the version check below.
      const Json::Value settings = WithAppSetting(
          std::string(R"({"version": 3, ")") + key + "\": " + value + "}");
      EXPECT_THROW(d.InitSetting(settings), Json::LogicError);
      EXPECT_TRUE(d.host().CallsNamed("InitSetting").empty());
      if (std::string(key) != "version") {
        // Keys read before the failing one are not rolled back: version_ keeps the 3 although
        // InitSetting threw.
        EXPECT_EQ(d.version_, 3) << "keys before it were read";
      }
    }
  }
}

}  // namespace
