// Alarm texts under the locale a host sets, by setlocale or as the global
// C++ locale: the exact form reads as a lexical cast writes it (the C
// locale's radix), the short form as a default output stream (the global
// locale's radix and digit groups), each compared with those writers
// themselves. The locales come from the fixture test alarm_locales, which
// makes them into LOCPATH; run outside ctest, the locales are missing and
// the tests fail.
#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/lexical_cast.hpp>

#include "device/alarms/value_text.h"
#include "device/alarms/value_text_memo.h"
#include "tests/support/device_probe.h"

namespace {

using Texts = std::vector<std::string>;

std::string Cast(float value) {
  return boost::lexical_cast<std::string>(value);
}

std::string Stream(float value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

struct LocaleCase {
  const char* locale;
  bool global;  // std::locale::global, which sets the C locale too
  // The writers' own forms there, so that the reference is checked too.
  const char* exact_23_4;
  const char* exact_1234_5;
  const char* short_1234_5;
};

const LocaleCase kLocaleCases[] = {
    {"de_DE.UTF-8", false, "23,3999996", "1234,5", "1234.5"},
    {"de_DE.UTF-8", true, "23,3999996", "1234,5", "1.234,5"},
    {"zh_CN.UTF-8", false, "23.3999996", "1234.5", "1234.5"},
    {"zh_CN.UTF-8", true, "23.3999996", "1234.5", "1,234.5"},
};

void PrintTo(const LocaleCase& locale_case, std::ostream* out) {
  *out << locale_case.locale
       << (locale_case.global ? " as the global locale" : " by setlocale");
}

void SetLocale(const LocaleCase& locale_case) {
  if (locale_case.global) {
    std::locale::global(std::locale(locale_case.locale));
  } else if (std::setlocale(LC_ALL, locale_case.locale) == nullptr) {
    throw std::runtime_error("no locale");
  }
}

void SetClassicLocales() {
  std::locale::global(std::locale::classic());
  std::setlocale(LC_ALL, "C");
}

class AlarmTextsUnderLocale : public ::testing::TestWithParam<LocaleCase> {
 protected:
  void SetUp() override {
    try {
      SetLocale(GetParam());
    } catch (const std::runtime_error&) {
      FAIL() << "locale " << GetParam().locale
             << " cannot be set: the fixture test alarm_locales makes it";
    }
    SetClassicLocales();
  }
  void TearDown() override { SetClassicLocales(); }
};

constexpr float kTemperature = 23.4f;
constexpr float kHumidity = 1234.5f;
constexpr float kUpperThreshold = 20.5f;
constexpr float kLowerThreshold = 2000.25f;

// A device whose every alarm of modes 2, 3 and 5 is on and raised by its
// reading.
void Configure(DeviceProbe& device) {
  device.Quiet();
  device.data_.temperature = kTemperature;
  device.data_.humidity = kHumidity;
  device.signal_index_ = 1;
  for (const char* id : {"211200050010", "211200040010", "211200060010",
                         "211200070010", "211200030010"}) {
    device.alarm_level_map_[id] = 1;
  }
  for (const char* code : {"017010", "017011", "017012", "017013", "017014"}) {
    device.alarm_level_map_[code] = 1;
    device.alarm_id_map_[code] = std::string("A;") + code + ";1;";
  }
  device.json_data_["温度"] = static_cast<double>(kTemperature);
  device.json_data_["湿度"] = static_cast<double>(kHumidity);
  device.up_threshold_map_["温度"] = {"T1", kUpperThreshold, 18.0f, false, 1};
  device.low_threshold_map_["湿度"] = {"H1", kLowerThreshold, 2100.0f, false,
                                       1};
}

// The texts of one pass of modes 2 and 3 and of the two threshold maps: the
// alarm texts, and for the maps also the value texts.
Texts PassTexts(DeviceProbe& device) {
  device.host().ClearCalls();
  device.b_mode_ = 2;
  device.RunCheckThreshold();
  device.b_mode_ = 3;
  device.RunCheckThreshold();
  device.CheckSignalThresholdMap(device.up_threshold_map_, true);
  device.CheckSignalThresholdMap(device.low_threshold_map_, false);
  Texts texts;
  for (const auto& call : device.host().CallsNamed("CheckThresholdBool")) {
    const Json::Value& args = call.args["texts"];
    if (args[0].asString() == "温度" || args[0].asString() == "湿度") {
      texts.push_back(args[2].asString());
    }
    texts.push_back(args[3].asString());
  }
  return texts;
}

// The same texts as the cast and the stream write them now.
Texts ExpectedTexts() {
  const std::string t = Cast(kTemperature);
  const std::string h = Cast(kHumidity);
  return {
      "环境温度过低告警 当前值:" + t,
      "环境温度超高告警 当前值:" + t,
      "环境湿度过高告警 当前值:" + h,
      "环境湿度过低告警 当前值:" + h,
      "环境温度过高告警 当前值:" + t,
      "A;017010;1;" + Stream(kTemperature),
      "A;017011;1;" + Stream(kTemperature),
      "A;017012;1;" + Stream(kTemperature),
      "A;017013;1;" + Stream(kHumidity),
      "A;017014;1;" + Stream(kHumidity),
      t,
      "当前值" + t + "高于阈值:" + Cast(kUpperThreshold),
      h,
      "当前值" + h + "低于阈值:" + Cast(kLowerThreshold),
  };
}

TEST_P(AlarmTextsUnderLocale, ReadAsTheCastAndTheStreamWriteThem) {
  DeviceProbe device;
  Configure(device);
  const Texts classic = ExpectedTexts();
  // The device keeps the classic texts of its readings from here on.
  EXPECT_EQ(PassTexts(device), classic);

  SetLocale(GetParam());
  EXPECT_EQ(Cast(kTemperature), GetParam().exact_23_4);
  EXPECT_EQ(Cast(kHumidity), GetParam().exact_1234_5);
  EXPECT_EQ(Stream(kHumidity), GetParam().short_1234_5);
  const Texts local = ExpectedTexts();
  EXPECT_EQ(PassTexts(device), local);
  EXPECT_EQ(PassTexts(device), local) << "the next round";

  SetClassicLocales();
  EXPECT_EQ(PassTexts(device), classic) << "back in the classic locales";
}

// The writers themselves over readings as sensors give them, each text also
// through kept texts made before the locale changed.
TEST_P(AlarmTextsUnderLocale, WritersMatchOverReadings) {
  std::vector<float> readings;
  for (int tenths = -500; tenths <= 15000; tenths += 7) {
    readings.push_back(static_cast<float>(tenths) / 10.0f);
  }
  value_text::ExactMemo exact_texts;
  value_text::ShortMemo short_texts;
  for (const float value : readings) {
    exact_texts.Of(value);
    short_texts.Of(value);
  }
  SetLocale(GetParam());
  for (const float value : readings) {
    ASSERT_EQ(value_text::Exact(value), Cast(value));
    ASSERT_EQ(value_text::Short(value), Stream(value));
    ASSERT_EQ(exact_texts.Of(value), Cast(value));
    ASSERT_EQ(short_texts.Of(value), Stream(value));
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, AlarmTextsUnderLocale,
                         ::testing::ValuesIn(kLocaleCases));

}  // namespace
