// The report's model and page pieces: the summary of trace lines, gaps,
// alarm raise and clear, downsampling that keeps the extremes, dating of
// lines without a time, the limits of a config, and escaping.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include <json/reader.h>

#include "tools/sensor-bench/report/model.h"
#include "tools/sensor-bench/report/page.h"

namespace {

using namespace bench::report;
using ::testing::HasSubstr;
using ::testing::Not;

Json::Value Parse(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(Json::Reader().parse(text, value)) << text;
  return value;
}

Json::Value Poll(unsigned dev) {
  return Parse(R"({"dev":)" + std::to_string(dev) +
               R"(,"op":"RefreshStatus","result":1})");
}

Json::Value Reading(unsigned dev, double t, double h, const std::string& at) {
  std::ostringstream text;
  text << R"({"call":"SendSP","dev":)" << dev
       << R"(,"len":19,"record":{"data_id":)" << dev << R"(,"humidity":)" << h
       << R"(,"temperature":)" << t << R"(,"update_time":")" << at
       << R"("},"type":5185})";
  return Parse(text.str());
}

Json::Value Alarm(unsigned dev, bool condition) {
  return Parse(R"({"call":"CheckThresholdBool","condition":)" +
               std::string(condition ? "true" : "false") + R"(,"dev":)" +
               std::to_string(dev) +
               R"(,"level":2,"texts":["温度","911643001001","30",)" +
               (condition ? R"("当前值30高于阈值:30"])" : R"(""])") + "}");
}

Json::Value Event(unsigned dev, const std::string& what) {
  return Parse(R"({"dev":)" + std::to_string(dev) + R"(,"event":")" + what +
               R"(","round":1})");
}

double At(const std::string& stamp) { return *StampMs(stamp); }

TEST(ReportStamp, ReadsLocalTimeAsUtcMilliseconds) {
  EXPECT_EQ(StampMs("1970-01-01 00:00:00"), 0.0);
  EXPECT_EQ(StampMs("1970-01-02 00:00:01"), 86401000.0);
  EXPECT_EQ(StampMs("2026-12-18 20:58:39.250"), 1797627519250.0);
  EXPECT_EQ(TimeText(1797627519250.0), "2026-12-18 20:58:39");
  EXPECT_FALSE(StampMs("2026-12-18"));
  EXPECT_FALSE(StampMs("2026-13-18 20:58:39"));
  EXPECT_FALSE(StampMs("2026-02-30 20:58:39"));
  EXPECT_EQ(TimeText(At("2028-02-29 23:59:59")), "2028-02-29 23:59:59");
  EXPECT_FALSE(StampMs("2026-12-18 20:58:39 junk"));
  EXPECT_FALSE(StampMs("<local time>"));
  // The last millisecond there is, and a leap second after it, which
  // would be a time of the year 10000.
  EXPECT_EQ(TimeText(At("9999-12-31 23:59:59.999")), "9999-12-31 23:59:59");
  EXPECT_FALSE(StampMs("9999-12-31 23:59:60"));
  EXPECT_EQ(Duration(90061000.0), "1 d 01:01:01");
  EXPECT_EQ(Duration(5250.0), "00:00:05.250");
  EXPECT_EQ(Duration(201599.0), "00:03:21");
}

TEST(ReportModel, SummaryCountsEveryLine) {
  ModelBuilder model;
  model.Add(Parse(R"({"config":{"data_id":7,"settings":{}},"dev":7})"));
  const char* const kTimes[] = {"2026-12-18 10:00:00", "2026-12-18 10:00:01",
                                "2026-12-18 10:00:02", "2026-12-18 10:00:08",
                                "2026-12-18 10:00:09"};
  const double kTemperatures[] = {20.0, 21.5, 19.0, 25.25, 22.0};
  for (int i = 0; i < 5; ++i) {
    model.Add(Poll(7));
    model.Add(Reading(7, kTemperatures[i], 40 + i, kTimes[i]));
  }
  model.Add(Poll(7));
  model.Add(Event(7, "no answer"));
  model.Add(Event(7, "bad frame"));
  model.Add(Event(7, "exception 02"));
  model.Add(Event(7, "late frame"));
  model.Add(Event(7, "something new"));
  model.Add(Parse(R"({"dev":7,"op":"process","error":"boom"})"));
  model.Add(Poll(8));
  const std::vector<DeviceReport> devices = model.Finish();
  ASSERT_EQ(devices.size(), 2u);
  const DeviceReport& dev = devices[0];
  EXPECT_EQ(dev.dev, 7u);
  EXPECT_EQ(dev.config["data_id"], 7);
  EXPECT_EQ(dev.rounds, 6u);
  EXPECT_EQ(dev.readings, 5u);
  EXPECT_EQ(dev.timeouts, 1u);
  EXPECT_EQ(dev.refused, 3u);
  EXPECT_EQ(dev.errors, 1u);
  EXPECT_EQ(dev.temperature.min, 19.0);
  EXPECT_EQ(dev.temperature.max, 25.25);
  EXPECT_DOUBLE_EQ(dev.temperature.Mean(), 107.75 / 5);
  EXPECT_EQ(dev.humidity.min, 40.0);
  EXPECT_EQ(dev.humidity.max, 44.0);
  EXPECT_DOUBLE_EQ(dev.humidity.Mean(), 42.0);
  ASSERT_TRUE(dev.longest_gap);
  EXPECT_EQ(dev.longest_gap->from, At("2026-12-18 10:00:02"));
  EXPECT_EQ(dev.longest_gap->to, At("2026-12-18 10:00:08"));
  EXPECT_EQ(dev.first, At("2026-12-18 10:00:00"));
  EXPECT_EQ(dev.last, At("2026-12-18 10:00:09"));
  // Lines without a time of their own are dated by the last reading.
  ASSERT_EQ(dev.timeouts_shown.size(), 1u);
  EXPECT_EQ(dev.timeouts_shown[0].t, At("2026-12-18 10:00:09"));
  // A device with rounds and no reading: counted, nothing to draw.
  EXPECT_EQ(devices[1].rounds, 1u);
  EXPECT_EQ(devices[1].readings, 0u);
  EXPECT_FALSE(devices[1].longest_gap);
  EXPECT_TRUE(devices[1].temperature_shown.empty());
}

TEST(ReportModel, LinesBeforeAnyTimeTakeTheFirstTime) {
  ModelBuilder model;
  model.Add(Poll(7));
  model.Add(Event(7, "no answer"));
  model.Add(Poll(7));
  model.Add(Reading(7, 20, 40, "2026-12-18 10:00:05"));
  const DeviceReport dev = model.Finish()[0];
  ASSERT_EQ(dev.timeouts_shown.size(), 1u);
  EXPECT_EQ(dev.timeouts_shown[0].t, At("2026-12-18 10:00:05"));
}

TEST(ReportModel, AnEventOfATraceIsDatedByItsOwnTime) {
  // Format 2: the header, a line's event, and each event with its time.
  ModelBuilder model;
  model.Add(Parse(R"({"format":2,"trace":"sensor-bench"})"));
  model.Add(Poll(7));
  model.Add(Reading(7, 20, 40, "2026-12-18 10:00:05"));
  model.Add(Poll(7));
  model.Add(Parse(R"({"dev":7,"event":"no answer","round":2,"t":1501000,)"
                  R"("time":"2026-12-18 10:00:06.501"})"));
  model.Add(Parse(R"({"bus":"/dev/ttyUSB0","devs":[7],)"
                  R"("event":"port failed","t":1600000,)"
                  R"("time":"2026-12-18 10:00:06.600"})"));
  const std::vector<DeviceReport> devices = model.Finish();
  ASSERT_EQ(devices.size(), 1u);
  ASSERT_EQ(devices[0].timeouts_shown.size(), 1u);
  EXPECT_EQ(devices[0].timeouts_shown[0].t, At("2026-12-18 10:00:06.501"));
}

TEST(ReportModel, GivenTimesWinOverRecordStamps) {
  // A capture's replay: the record's stamp is the replay's clock.
  ModelBuilder model;
  model.Add(Poll(7), 1000.0);
  model.Add(Reading(7, 20, 40, "2030-01-01 00:00:00"), 1500.0);
  model.Add(Poll(7), 2000.0);
  model.Add(Event(7, "no answer"), 2500.0);
  const DeviceReport dev = model.Finish()[0];
  EXPECT_EQ(dev.first, 1500.0);
  ASSERT_EQ(dev.timeouts_shown.size(), 1u);
  EXPECT_EQ(dev.timeouts_shown[0].t, 2500.0);
}

TEST(ReportModel, AlarmMarksWhereTheConditionChanges) {
  ModelBuilder model;
  const char* const kTimes[] = {"2026-12-18 10:00:00", "2026-12-18 10:00:01",
                                "2026-12-18 10:00:02", "2026-12-18 10:00:03",
                                "2026-12-18 10:00:04"};
  const bool kConditions[] = {false, true, true, false, false};
  for (int i = 0; i < 5; ++i) {
    model.Add(Reading(8, 25 + i, 50, kTimes[i]));
    model.Add(Alarm(8, kConditions[i]));
  }
  const DeviceReport dev = model.Finish()[0];
  EXPECT_EQ(dev.alarm_changes, 2u);
  ASSERT_EQ(dev.alarms_shown.size(), 2u);
  EXPECT_TRUE(dev.alarms_shown[0].raised);
  EXPECT_EQ(dev.alarms_shown[0].t, At("2026-12-18 10:00:01"));
  EXPECT_EQ(dev.alarms_shown[0].id, "911643001001");
  EXPECT_EQ(dev.alarms_shown[0].level, 2);
  EXPECT_EQ(dev.alarms_shown[0].text, "当前值30高于阈值:30");
  EXPECT_FALSE(dev.alarms_shown[0].humidity);
  EXPECT_FALSE(dev.alarms_shown[1].raised);
  EXPECT_EQ(dev.alarms_shown[1].t, At("2026-12-18 10:00:03"));
}

TEST(ReportModel, HeldSpikeKeepsTheSensorValueAtItsReading) {
  ModelBuilder model;
  model.Add(Reading(7, 23, 45, "2026-12-18 10:00:00"));
  model.Add(Reading(7, 23, 45, "2026-12-18 10:00:01"));
  model.Add(Parse(R"({"dev":7,"event":"spike held","sensor":31.3})"));
  const DeviceReport dev = model.Finish()[0];
  EXPECT_EQ(dev.spikes, 1u);
  ASSERT_EQ(dev.spikes_shown.size(), 1u);
  EXPECT_EQ(dev.spikes_shown[0].t, At("2026-12-18 10:00:01"));
  EXPECT_EQ(dev.spikes_shown[0].value, 31.3);
}

TEST(ReportModel, LimitsOfModeFiveAndModeThree) {
  const std::vector<Limit> five = LimitsOf(Parse(R"({"data_id":8,
    "settings":{"appSetting":{"version":11,"b_mode":5},
      "thresholdSetting":{"t":{"ID":"911643001","SignalName":"温度",
        "UpValue":30,"UpReconverValue":28,"UpAlarmLevel":2,
        "LowValue":10,"LowReconverValue":12,"LowAlarmLevel":1},
       "h":{"ID":"911643201","SignalName":"湿度",
        "UpValue":80,"UpReconverValue":75,"UpAlarmLevel":3}}}})"));
  ASSERT_EQ(five.size(), 3u);
  int upper_t = 0, lower_t = 0, upper_h = 0;
  for (const Limit& limit : five) {
    if (!limit.humidity && limit.upper) {
      ++upper_t;
      EXPECT_EQ(limit.limit, 30.0);
      EXPECT_EQ(limit.recovery, 28.0);
      EXPECT_EQ(limit.level, 2);
    } else if (!limit.humidity) {
      ++lower_t;
      EXPECT_EQ(limit.limit, 10.0);
      EXPECT_EQ(limit.recovery, 12.0);
    } else {
      ++upper_h;
      EXPECT_EQ(limit.limit, 80.0);
    }
  }
  EXPECT_EQ(upper_t + lower_t + upper_h, 3);
  const std::vector<Limit> three = LimitsOf(Parse(R"({"data_id":7,
    "settings":{"appSetting":{"b_mode":3},"thresholdSetting":{"017010":
      {"SignalName":"温度","NMAlarmID":"0170100","ID":"9","SignalNumber":1}}},
    "host":{"alarm_level":{"017010":2},"alarm_limit":{"017010":24}}})"));
  ASSERT_EQ(three.size(), 1u);
  EXPECT_EQ(three[0].limit, 24.0);
  EXPECT_TRUE(std::isnan(three[0].recovery));
  EXPECT_TRUE(LimitsOf(Json::Value()).empty());
}

TEST(ReportDownsample, KeepsEveryBucketsLowestAndHighest) {
  std::vector<Point> points;
  points.reserve(10000);
  for (int i = 0; i < 10000; ++i) {
    points.push_back({i * 1000.0, 20.0 + std::sin(i / 50.0)});
  }
  points[4321].value = 99.5;  // a spike between two buckets' extremes
  points[777].value = -40.0;
  const std::vector<Point> shown = Downsample(points, 0, 100000.0, 1e12);
  EXPECT_LE(shown.size(), 200u);
  double low = 1e9, high = -1e9;
  for (size_t i = 0; i < shown.size(); ++i) {
    low = std::min(low, shown[i].value);
    high = std::max(high, shown[i].value);
    if (i > 0) {
      EXPECT_LE(shown[i - 1].t, shown[i].t);
    }
  }
  EXPECT_EQ(low, -40.0);
  EXPECT_EQ(high, 99.5);
  // Each bucket of 100 points shows its own extremes.
  for (int bucket = 0; bucket < 100; ++bucket) {
    double bucket_low = 1e9, bucket_high = -1e9;
    for (int i = bucket * 100; i < bucket * 100 + 100; ++i) {
      bucket_low = std::min(bucket_low, points[i].value);
      bucket_high = std::max(bucket_high, points[i].value);
    }
    int found = 0;
    for (const Point& p : shown) {
      if (p.t >= bucket * 100000.0 && p.t < (bucket + 1) * 100000.0) {
        found += p.value == bucket_low || p.value == bucket_high;
      }
    }
    EXPECT_GE(found, 1) << bucket;
  }
}

TEST(ReportDownsample, BreaksTheLineAtGaps) {
  const std::vector<Point> points = {
      {0, 1}, {1000, 2}, {2000, 3}, {60000, 4}, {61000, 5}};
  const std::vector<Point> shown = Downsample(points, 0, 0, 5000);
  ASSERT_EQ(shown.size(), 6u);
  EXPECT_TRUE(std::isnan(shown[3].value));
  EXPECT_EQ(shown[3].t, 31000.0);
  EXPECT_EQ(shown[4].value, 4.0);
}

TEST(ReportModel, AWeekIsShownInBucketsAndSummedExactly) {
  ModelBuilder model;
  const double start = At("2026-12-01 00:00:00");
  double sum = 0;
  uint64_t timeouts = 0;
  const int kRounds = 7 * 86400;
  Json::Value line = Reading(7, 0, 50, "2026-12-01 00:00:00");
  const Json::Value no_answer = Event(7, "no answer");
  for (int i = 0; i < kRounds; ++i) {
    const double t = start + i * 1000.0;
    if (i >= 100000 && i < 103600) continue;  // an hour's drop-out
    const double temperature = 20 + (i % 977) / 100.0;
    sum += static_cast<float>(temperature);
    line["record"]["temperature"] = temperature;
    model.Add(line, t);
    if (i % 500 == 0) {
      model.Add(no_answer, t);
      ++timeouts;
    }
  }
  const DeviceReport dev = model.Finish()[0];
  EXPECT_EQ(dev.readings, static_cast<uint64_t>(kRounds - 3600));
  EXPECT_DOUBLE_EQ(dev.temperature.sum, sum);
  EXPECT_EQ(dev.temperature.min, 20.0);
  EXPECT_EQ(dev.temperature.max, static_cast<float>(29.76));
  ASSERT_TRUE(dev.longest_gap);
  EXPECT_EQ(dev.longest_gap->to - dev.longest_gap->from, 3601000.0);
  EXPECT_GT(dev.bucket_ms, 0);
  EXPECT_LE(dev.temperature_shown.size(), 2 * kDefaultBuckets + 4);
  double high = 0;
  int breaks = 0;
  for (const Point& p : dev.temperature_shown) {
    if (std::isnan(p.value)) {
      ++breaks;
      continue;
    }
    high = std::max(high, p.value);
  }
  EXPECT_EQ(high, dev.temperature.max);
  EXPECT_EQ(breaks, 1);
  EXPECT_EQ(dev.timeouts, timeouts);
  uint64_t counted = 0;
  for (const Mark& mark : dev.timeouts_shown) counted += mark.count;
  EXPECT_EQ(counted, timeouts);
}

TEST(ReportModel, ManyMarksAreCountedPerBucket) {
  std::vector<double> times;
  times.reserve(5000);
  for (int i = 0; i < 5000; ++i) times.push_back(i * 10.0);
  const std::vector<Mark> one_by_one = ReduceMarks(times, {}, 0, 1000, 5000);
  EXPECT_EQ(one_by_one.size(), 5000u);
  const std::vector<Mark> reduced = ReduceMarks(times, {}, 0, 1000, 100);
  ASSERT_EQ(reduced.size(), 50u);
  EXPECT_EQ(reduced[0].count, 100u);
  EXPECT_EQ(reduced[49].t, 49000.0);
  std::vector<double> values(times.size(), 1.0);
  values[4321] = 7.5;
  const std::vector<Mark> spikes = ReduceMarks(times, values, 0, 1000, 100);
  EXPECT_EQ(spikes[43].value, 7.5);
  EXPECT_EQ(spikes[42].value, 1.0);
}

TEST(ReportModel, RefusesLinesThatAreNoTraceLines) {
  ModelBuilder model;
  EXPECT_THROW(model.Add(Parse(R"({"op":"RefreshStatus"})")),
               std::invalid_argument);
  EXPECT_THROW(model.Add(Parse("[1]")), std::invalid_argument);
}

TEST(ReportEscape, HtmlTextAndScriptJson) {
  EXPECT_EQ(
      EscapeHtml(R"(<script>alert("x") & 'y'</script>)"),
      "&lt;script&gt;alert(&quot;x&quot;) &amp; &#39;y&#39;&lt;/script&gt;");
  EXPECT_EQ(ScriptSafeJson(R"({"a":"</script><!--&"})"),
            R"({"a":"\u003c/script\u003e\u003c!--\u0026"})");
  EXPECT_EQ(ScriptSafeJson("\"\xE2\x80\xA8\xE2\x80\xA9\""),
            R"("\u2028\u2029")");
  EXPECT_EQ(InlineScript("a='</SCRIPT>';b='<!--';\n//# sourceMappingURL=x.map"),
            "a='<\\/SCRIPT>';b='<\\!--';\n");
}

TEST(ReportPage, InputTextIsEscapedEverywhere) {
  ModelBuilder model;
  model.Add(Parse(
      R"({"config":{"data_id":7,"port":"</script><script>window.injected=1</script>",
    "settings":{"appSetting":{"b_mode":5}}},"dev":7})"));
  model.Add(Reading(7, 31, 50, "2026-12-18 10:00:00"));
  model.Add(
      Parse(R"({"call":"CheckThresholdBool","condition":true,"dev":7,"level":2,
    "texts":["<b>温度</b>","<img src=x onerror=alert(1)>","31","</pre><script>x()</script>"]})"));
  Page page;
  page.input = "<evil>.trace";
  page.kind = "trace";
  page.version = "0";
  page.devices = model.Finish();
  page.script = "/* library */";
  std::ostringstream out;
  WritePage(out, page);
  const std::string html = out.str();
  EXPECT_THAT(html, Not(HasSubstr("<script>window.injected")));
  EXPECT_THAT(html, Not(HasSubstr("<img src=x")));
  EXPECT_THAT(html, Not(HasSubstr("<script>x()")));
  EXPECT_THAT(html, Not(HasSubstr("<evil>")));
  EXPECT_THAT(html, Not(HasSubstr("<b>温度")));
  EXPECT_THAT(html,
              HasSubstr("&lt;/script&gt;&lt;script&gt;window.injected=1"));
  EXPECT_THAT(html, HasSubstr("&lt;img src=x onerror=alert(1)&gt;"));
  EXPECT_THAT(html, HasSubstr("&lt;evil&gt;.trace"));
  // The chart data holds numbers and fixed words only.
  const std::string data = ChartData(page.devices);
  EXPECT_THAT(data, Not(HasSubstr("script")));
  EXPECT_THAT(data, Not(HasSubstr("img")));
  // Exactly the page's own scripts.
  size_t scripts = 0;
  for (size_t at = html.find("<script"); at != std::string::npos;
       at = html.find("<script", at + 1)) {
    ++scripts;
  }
  EXPECT_EQ(scripts, 4u);
}

}  // namespace
