// The report's model and page pieces: the summary of trace lines, gaps,
// alarm raise and clear and the spans between, failed rounds by cause,
// outages, change reports, buses, downsampling that keeps the extremes,
// dating of lines without a time, the limits of a config, the axis, the
// time zone, config numbers as written, and escaping.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include <json/reader.h>

#include "tools/sensor-bench/report/model.h"
#include "tools/sensor-bench/report/page.h"
#include "tools/sensor-bench/report/time_zone.h"

namespace {

using namespace bench::report;
using ::testing::HasSubstr;
using ::testing::Not;

// A text that does not parse fails the running test and is printed, but the failure is not fatal:
// the caller still gets a value and carries on with it.
Json::Value Parse(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(Json::Reader().parse(text, value)) << text;
  return value;
}

// The tests count a round by this line: six polls of device 7 make six rounds, whatever answers
// follow.
Json::Value Poll(unsigned dev) {
  return Parse(R"({"dev":)" + std::to_string(dev) +
               R"(,"op":"RefreshStatus","result":1})");
}

// The stream writes numbers with its default six significant digits, so 25.25 arrives whole but a
// longer value would be rounded. A test that needs the full double sets the field on the parsed
// value instead, as the week-long test does.
Json::Value Reading(unsigned dev, double t, double h, const std::string& at) {
  std::ostringstream text;
  text << R"({"call":"SendSP","dev":)" << dev
       << R"(,"len":19,"record":{"data_id":)" << dev << R"(,"humidity":)" << h
       << R"(,"temperature":)" << t << R"(,"update_time":")" << at
       << R"("},"type":5185})";
  return Parse(text.str());
}

// Builds a host call without a time of its own, so the model has to date it. The third text is
// fixed at 30 and the fourth is empty when the condition is false; a test that needs another value
// replaces texts[2] afterwards.
Json::Value Alarm(unsigned dev, bool condition) {
  return Parse(R"({"call":"CheckThresholdBool","condition":)" +
               std::string(condition ? "true" : "false") + R"(,"dev":)" +
               std::to_string(dev) +
               R"(,"level":2,"texts":["温度","911643001001","30",)" +
               (condition ? R"("当前值30高于阈值:30"])" : R"(""])") + "}");
}

// An event without a time and with its round fixed at 1. Tests that depend on the round or on an
// exact time use TimedEvent instead.
Json::Value Event(unsigned dev, const std::string& what) {
  return Parse(R"({"dev":)" + std::to_string(dev) + R"(,"event":")" + what +
               R"(","round":1})");
}

// The result is dereferenced without a check, so the stamp must be one that StampMs accepts.
double At(const std::string& stamp) { return *StampMs(stamp); }

// Stamps are read as if they were UTC, so the expected numbers hold in whatever zone the test
// runs. Text that is no full, real date and time gives no value.
TEST(ReportStamp, ReadsLocalTimeAsUtcMilliseconds) {
  // Zero is a valid time here and must stay distinct from the missing value that a refused stamp
  // gives.
  EXPECT_EQ(StampMs("1970-01-01 00:00:00"), 0.0);
  // One day of 86400 s and one second more: 86401 s, or 86401000 ms.
  EXPECT_EQ(StampMs("1970-01-02 00:00:01"), 86401000.0);
  EXPECT_EQ(StampMs("2026-12-18 20:58:39.250"), 1797627519250.0);
  // The text form has whole seconds: the 250 ms read on the line above are dropped.
  EXPECT_EQ(TimeText(1797627519250.0), "2026-12-18 20:58:39");
  EXPECT_FALSE(StampMs("2026-12-18"));
  EXPECT_FALSE(StampMs("2026-13-18 20:58:39"));
  // A day the month does not have is refused, not carried over into 2 March.
  EXPECT_FALSE(StampMs("2026-02-30 20:58:39"));
  // 2028 is a leap year, so 29 February has to survive the way to milliseconds and back.
  EXPECT_EQ(TimeText(At("2028-02-29 23:59:59")), "2028-02-29 23:59:59");
  EXPECT_FALSE(StampMs("2026-12-18 20:58:39 junk"));
  EXPECT_FALSE(StampMs("<local time>"));
  // The last millisecond there is, and a leap second after it, which
  // would be a time of the year 10000.
  EXPECT_EQ(TimeText(At("9999-12-31 23:59:59.999")), "9999-12-31 23:59:59");
  EXPECT_FALSE(StampMs("9999-12-31 23:59:60"));
  // 90061 s are one day of 86400 s and 3661 s, which is one hour, one minute and one second.
  EXPECT_EQ(Duration(90061000.0), "1 d 01:01:01");
  EXPECT_EQ(Duration(5250.0), "00:00:05.250");
  // 201.599 s is 3 min 21.599 s. The fraction is cut, not rounded up to 22, while the 5.25 s above
  // keep their milliseconds.
  EXPECT_EQ(Duration(201599.0), "00:03:21");
}

// Feeds one device every kind of line that has a counter, and a second device a lone poll, then
// checks that each line landed in its own counter and that the devices stay apart.
TEST(ReportModel, SummaryCountsEveryLine) {
  ModelBuilder model;
  // A config line is kept for the report but is no round: the six rounds expected below come from
  // the polls alone.
  model.Add(Parse(R"({"config":{"data_id":7,"settings":{}},"dev":7})"));
  const char* const kTimes[] = {"2026-12-18 10:00:00", "2026-12-18 10:00:01",
                                "2026-12-18 10:00:02", "2026-12-18 10:00:08",
                                "2026-12-18 10:00:09"};
  // Quarters and halves are exact in float as well as in double, so the extremes below can be
  // compared with plain equality. The sum is 107.75.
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
  // An event the model does not know is accepted without an exception and moves none of the
  // counters checked below.
  model.Add(Event(7, "something new"));
  // A line with an operation and an error text counts as an error, and as no further round.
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
  // The bad frame, the exception and the late frame. The unanswered poll is counted apart from
  // them, as a timeout.
  EXPECT_EQ(dev.refused, 3u);
  EXPECT_EQ(dev.errors, 1u);
  EXPECT_EQ(dev.temperature.min, 19.0);
  EXPECT_EQ(dev.temperature.max, 25.25);
  EXPECT_DOUBLE_EQ(dev.temperature.Mean(), 107.75 / 5);
  EXPECT_EQ(dev.humidity.min, 40.0);
  EXPECT_EQ(dev.humidity.max, 44.0);
  EXPECT_DOUBLE_EQ(dev.humidity.Mean(), 42.0);
  // The readings lie 1, 1, 6 and 1 s apart, so the longest gap runs from the third to the fourth.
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

// The event arrives before the model has seen any time. It cannot be dated when it is added, so it
// has to take the time of the first reading that follows, 10:00:05.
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
  // This line has no "dev" but a list of devices. It names device 7, which is already known, so
  // the report still holds one device.
  model.Add(Parse(R"({"bus":"/dev/ttyUSB0","devs":[7],)"
                  R"("event":"port failed","t":1600000,)"
                  R"("time":"2026-12-18 10:00:06.600"})"));
  const std::vector<DeviceReport> devices = model.Finish();
  ASSERT_EQ(devices.size(), 1u);
  ASSERT_EQ(devices[0].timeouts_shown.size(), 1u);
  // The event's own 06.501 is used, not the 05 of the last reading, which would date it if it had
  // no time.
  EXPECT_EQ(devices[0].timeouts_shown[0].t, At("2026-12-18 10:00:06.501"));
}

TEST(ReportModel, GivenTimesWinOverRecordStamps) {
  // A capture's replay: the record's stamp is the replay's clock.
  ModelBuilder model;
  // The second argument of Add is the line's time in milliseconds. It overrides the stamp inside
  // the record, so the year 2030 must not show up in the results.
  model.Add(Poll(7), 1000.0);
  model.Add(Reading(7, 20, 40, "2030-01-01 00:00:00"), 1500.0);
  model.Add(Poll(7), 2000.0);
  model.Add(Event(7, "no answer"), 2500.0);
  const DeviceReport dev = model.Finish()[0];
  EXPECT_EQ(dev.first, 1500.0);
  ASSERT_EQ(dev.timeouts_shown.size(), 1u);
  EXPECT_EQ(dev.timeouts_shown[0].t, 2500.0);
}

// An alarm call says how things stand, not that something changed, so the model compares each with
// the one before. Of false, true, true, false, false only the second and the fourth are changes: a
// raise and a clear.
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
  // The first call is false and counts as no change, so a device is taken to start without an
  // alarm.
  EXPECT_EQ(dev.alarm_changes, 2u);
  ASSERT_EQ(dev.alarms_shown.size(), 2u);
  EXPECT_TRUE(dev.alarms_shown[0].raised);
  // The alarm lines carry no time, so the mark takes the time of the reading added just before it.
  EXPECT_EQ(dev.alarms_shown[0].t, At("2026-12-18 10:00:01"));
  EXPECT_EQ(dev.alarms_shown[0].id, "911643001001");
  EXPECT_EQ(dev.alarms_shown[0].level, 2);
  EXPECT_EQ(dev.alarms_shown[0].text, "当前值30高于阈值:30");
  EXPECT_FALSE(dev.alarms_shown[0].humidity);
  EXPECT_FALSE(dev.alarms_shown[1].raised);
  EXPECT_EQ(dev.alarms_shown[1].t, At("2026-12-18 10:00:03"));
}

// While a spike is held the record repeats the old 23, and only the event knows the 31.3 the
// sensor gave. The mark must keep that value, at the time of the latest reading.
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

// Mode 5 takes its limits from thresholdSetting, one for each side that has a value. Mode 3 takes
// the limit and its level from the host part, under the same key as the threshold entry.
TEST(ReportModel, LimitsOfModeFiveAndModeThree) {
  const std::vector<Limit> five = LimitsOf(Parse(R"({"data_id":8,
    "settings":{"appSetting":{"version":11,"b_mode":5},
      "thresholdSetting":{"t":{"ID":"911643001","SignalName":"温度",
        "UpValue":30,"UpReconverValue":28,"UpAlarmLevel":2,
        "LowValue":10,"LowReconverValue":12,"LowAlarmLevel":1},
       "h":{"ID":"911643201","SignalName":"湿度",
        "UpValue":80,"UpReconverValue":75,"UpAlarmLevel":3}}}})"));
  // Temperature has an upper and a lower side, humidity an upper side only, which makes three
  // limits.
  ASSERT_EQ(five.size(), 3u);
  int upper_t = 0, lower_t = 0, upper_h = 0;
  // Sorts the limits by what they are, so the test does not depend on the order in which they are
  // returned.
  for (const Limit& limit : five) {
    if (!limit.humidity && limit.upper) {
      ++upper_t;
      EXPECT_EQ(limit.limit, 30.0);
      // A recovery value lies inside its limit: 28 below the upper 30, and 12 above the lower 10.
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
  // Mode 3 gives no recovery value. That is marked by NaN, since a zero could be taken for a real
  // threshold, so test it with isnan and not by comparing.
  EXPECT_TRUE(std::isnan(three[0].recovery));
  // A device without a config line has a null config, which yields no limits and no exception.
  EXPECT_TRUE(LimitsOf(Json::Value()).empty());
}

// 10000 points one second apart in buckets of 100 s make 100 buckets of 100 points. With at most
// two points kept for each, 200 is the most that may come back.
TEST(ReportDownsample, KeepsEveryBucketsLowestAndHighest) {
  std::vector<Point> points;
  points.reserve(10000);
  for (int i = 0; i < 10000; ++i) {
    points.push_back({i * 1000.0, 20.0 + std::sin(i / 50.0)});
  }
  points[4321].value = 99.5;  // a spike between two buckets' extremes
  points[777].value = -40.0;
  // The arguments are the points, the start, the bucket length and the longest step still joined
  // by a line. The huge last value keeps breaks, whose value is NaN, out of the comparisons below.
  const std::vector<Point> shown = Downsample(points, 0, 100000.0, 1e12);
  EXPECT_LE(shown.size(), 200u);
  double low = 1e9, high = -1e9;
  for (size_t i = 0; i < shown.size(); ++i) {
    low = std::min(low, shown[i].value);
    high = std::max(high, shown[i].value);
    if (i > 0) {
      // The lowest point of a bucket may come before or after its highest, so the two must be put
      // out in order of time and not always low first.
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
      // Buckets are half open: a point exactly on a border belongs to the later one.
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
  // A bucket length of 0 turns bucketing off, so the five points come back as they are, with one
  // break added.
  const std::vector<Point> shown = Downsample(points, 0, 0, 5000);
  ASSERT_EQ(shown.size(), 6u);
  EXPECT_TRUE(std::isnan(shown[3].value));
  // The break is put in the middle of the gap: halfway between 2000 and 60000 is 31000.
  EXPECT_EQ(shown[3].t, 31000.0);
  EXPECT_EQ(shown[4].value, 4.0);
}

// One reading a second for a week, far more than can be drawn. The sums, extremes and counters
// must cover every line, while the points and marks shown are reduced.
TEST(ReportModel, AWeekIsShownInBucketsAndSummedExactly) {
  ModelBuilder model;
  const double start = At("2026-12-01 00:00:00");
  double sum = 0;
  uint64_t timeouts = 0;
  const int kRounds = 7 * 86400;
  // One parsed line is reused and only its temperature changed, which spares parsing some 600000
  // texts. Its stamp never changes, but the time given to Add takes precedence.
  Json::Value line = Reading(7, 0, 50, "2026-12-01 00:00:00");
  const Json::Value no_answer = Event(7, "no answer");
  for (int i = 0; i < kRounds; ++i) {
    const double t = start + i * 1000.0;
    if (i >= 100000 && i < 103600) continue;  // an hour's drop-out
    const double temperature = 20 + (i % 977) / 100.0;
    // The model holds readings as float, so the expected sum adds the same rounded values in the
    // same order. Adding the doubles would drift away from it.
    sum += static_cast<float>(temperature);
    line["record"]["temperature"] = temperature;
    model.Add(line, t);
    // Lines inside the drop-out never get here. Of the 1210 multiples of 500 in the week, 8 fall
    // into that hour, which leaves 1202 timeouts.
    if (i % 500 == 0) {
      model.Add(no_answer, t);
      ++timeouts;
    }
  }
  const DeviceReport dev = model.Finish()[0];
  EXPECT_EQ(dev.readings, static_cast<uint64_t>(kRounds - 3600));
  EXPECT_DOUBLE_EQ(dev.temperature.sum, sum);
  EXPECT_EQ(dev.temperature.min, 20.0);
  // The remainder reaches 976, so the highest temperature is 20 + 9.76, compared as the float it
  // was stored as.
  EXPECT_EQ(dev.temperature.max, static_cast<float>(29.76));
  ASSERT_TRUE(dev.longest_gap);
  // The last reading before the drop-out is number 99999 and the next is 103600, 3601 steps of one
  // second apart: one more than the 3600 lines left out.
  EXPECT_EQ(dev.longest_gap->to - dev.longest_gap->from, 3601000.0);
  EXPECT_GT(dev.bucket_ms, 0);
  // Two points for each bucket, with a little room to spare that also has to hold the break.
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
  // The week's highest reading must survive the reduction, or the chart would contradict the
  // summary.
  EXPECT_EQ(high, dev.temperature.max);
  EXPECT_EQ(breaks, 1);
  EXPECT_EQ(dev.timeouts, timeouts);
  uint64_t counted = 0;
  for (const Mark& mark : dev.timeouts_shown) counted += mark.count;
  // Merging marks may not lose events: the counts of the marks shown add up to the full number.
  EXPECT_EQ(counted, timeouts);
}

// Marks are left alone as long as there are no more than the last argument allows. Beyond that
// they are merged by bucket, each with its count.
TEST(ReportModel, ManyMarksAreCountedPerBucket) {
  std::vector<double> times;
  times.reserve(5000);
  for (int i = 0; i < 5000; ++i) times.push_back(i * 10.0);
  const std::vector<Mark> one_by_one = ReduceMarks(times, {}, 0, 1000, 5000);
  EXPECT_EQ(one_by_one.size(), 5000u);
  // 5000 marks 10 ms apart cover 50 s, so buckets of one second give 50 marks that stand for 100
  // each.
  const std::vector<Mark> reduced = ReduceMarks(times, {}, 0, 1000, 100);
  ASSERT_EQ(reduced.size(), 50u);
  EXPECT_EQ(reduced[0].count, 100u);
  EXPECT_EQ(reduced[49].t, 49000.0);
  std::vector<double> values(times.size(), 1.0);
  values[4321] = 7.5;
  const std::vector<Mark> spikes = ReduceMarks(times, values, 0, 1000, 100);
  // Mark 4321 lies at 43210 ms, in bucket 43. Its 7.5 must win over the 99 ordinary values merged
  // with it, while the neighbouring bucket stays at 1.0.
  EXPECT_EQ(spikes[43].value, 7.5);
  EXPECT_EQ(spikes[42].value, 1.0);
}

// A line must be an object and say what it belongs to. A format header or a line with a bus also
// passes without "dev", but a bare operation or an array throws.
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
  // The characters that could end or open markup become JSON escapes, so a parser still reads the
  // same string from them.
  EXPECT_EQ(ScriptSafeJson(R"({"a":"</script><!--&"})"),
            R"({"a":"\u003c/script\u003e\u003c!--\u0026"})");
  // The bytes are U+2028 and U+2029, which older JavaScript takes for line ends inside a string
  // literal. They are written as escapes too.
  EXPECT_EQ(ScriptSafeJson("\"\xE2\x80\xA8\xE2\x80\xA9\""),
            R"("\u2028\u2029")");
  // Inside a JavaScript string the added backslash changes nothing, but the HTML parser no longer
  // sees a closing tag or a comment. The tag's upper case must be caught and kept, and the source
  // map line is dropped.
  EXPECT_EQ(InlineScript("a='</SCRIPT>';b='<!--';\n//# sourceMappingURL=x.map"),
            "a='<\\/SCRIPT>';b='<\\!--';\n");
}

// Puts markup into each place where outside text reaches the page: the config, the alarm texts,
// the bus name, the reason of a failure and the input's name. Each must turn up in its escaped
// form or not at all.
TEST(ReportPage, InputTextIsEscapedEverywhere) {
  ModelBuilder model;
  model.Add(Parse(
      R"({"config":{"data_id":7,"port":"</script><script>window.injected=1</script>",
    "settings":{"appSetting":{"b_mode":5}}},"dev":7})"));
  model.Add(Reading(7, 31, 50, "2026-12-18 10:00:00"));
  model.Add(
      Parse(R"({"call":"CheckThresholdBool","condition":true,"dev":7,"level":2,
    "texts":["<b>温度</b>","<img src=x onerror=alert(1)>","31","</pre><script>x()</script>"]})"));
  // A line that never opened, and why, as a trace may say it.
  model.Add(Parse(R"({"bus":"<u>line</u>","devs":[8],"event":"port failed",
    "why":"<img src=y onerror=alert(2)>"})"));
  Page page;
  page.input = "<evil>.trace";
  page.kind = "trace";
  page.version = "0";
  page.devices = model.Finish();
  page.run = model.run();
  page.script = "/* library */";
  std::ostringstream out;
  WritePage(out, page);
  const std::string html = out.str();
  EXPECT_THAT(html, Not(HasSubstr("<script>window.injected")));
  EXPECT_THAT(html, Not(HasSubstr("<img src=y")));
  EXPECT_THAT(html, Not(HasSubstr("<u>line")));
  EXPECT_THAT(html, HasSubstr("never opened: &lt;img src=y onerror=alert(2)"));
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
  // Counts opening tags, so a tag from the input would raise the number. It has to be adjusted
  // whenever the page gains or loses a script of its own.
  for (size_t at = html.find("<script"); at != std::string::npos;
       at = html.find("<script", at + 1)) {
    ++scripts;
  }
  EXPECT_EQ(scripts, 4u);
}

// Format 2 lines: the header, and events with their own time.
const Json::Value kHeader = Parse(R"({"format":2,"trace":"sensor-bench"})");

// The last argument is raw JSON put in before the closing brace, so it must begin with its own
// comma, as in ,"value":46.5 for one more field.
Json::Value TimedEvent(unsigned dev, const std::string& what, int round,
                       const std::string& at, const std::string& more = "") {
  return Parse(R"({"dev":)" + std::to_string(dev) + R"(,"event":")" + what +
               R"(","round":)" + std::to_string(round) + R"(,"time":")" + at +
               R"(")" + more + "}");
}

// A round of a format 2 trace: the poll, the record and its reading event.
void TimedRound(ModelBuilder& model, unsigned dev, int round, double t,
                const std::string& at) {
  model.Add(Poll(dev));
  // The first 19 characters are the date and time without milliseconds, which is all a record's
  // stamp holds. The event on the next line brings the full time.
  model.Add(Reading(dev, t, 45, at.substr(0, 19)));
  model.Add(TimedEvent(dev, "reading", round, at));
}

// A round can have several events but is counted once as failed: a garbled frame or an exception
// outweighs the "no answer" that follows it, and a reading outweighs them all.
TEST(ReportModel, EachFailedRoundCountsOnceUnderItsCause) {
  ModelBuilder model;
  model.Add(kHeader);
  const struct {
    const char* events[2];
    bool reading;
  } kRounds[] = {
      {{"bad frame", "no answer"}, false},     // garbled: once, as garbled
      {{"no answer", nullptr}, false},         // no answer
      {{"exception 02", "no answer"}, false},  // the exception is the answer
      {{"exception 04", nullptr}, false},
      {{"late frame", nullptr}, true},  // a late frame fails nothing
      {{"bad frame", nullptr}, true},   // the answer came after it
  };
  int round = 0;
  for (const auto& r : kRounds) {
    ++round;
    model.Add(Poll(7));
    for (const char* event : r.events) {
      if (event != nullptr) {
        // The round number serves as the last digit of the seconds, which works for up to nine
        // rounds.
        model.Add(TimedEvent(7, event, round,
                             "2026-12-18 10:00:0" + std::to_string(round)));
      }
    }
    if (r.reading) {
      const std::string at = "2026-12-18 10:00:0" + std::to_string(round);
      model.Add(Reading(7, 22, 45, at));
      // Half a second after the round's other event, so the reading comes last, as the answer that
      // settles the round.
      model.Add(TimedEvent(7, "reading", round, at + ".500"));
    }
  }
  const DeviceReport dev = model.Finish()[0];
  // The line's events as the run's summary counts them...
  EXPECT_EQ(dev.timeouts, 3u);
  // Two bad frames, two exceptions and one late frame, including those of rounds that did get a
  // reading in the end.
  EXPECT_EQ(dev.refused, 5u);
  // ...and each round without a reading once.
  EXPECT_EQ(dev.failed.bad_frame, 1u);
  EXPECT_EQ(dev.failed.no_answer, 1u);
  EXPECT_EQ(dev.failed.exception, 2u);
  // The rule to keep: each round either published a reading or failed under exactly one cause.
  // Here 4 failed and 2 readings make 6 rounds.
  EXPECT_EQ(dev.failed.Total() + dev.readings, dev.rounds);
  // Each refused frame shown says what it was and its round.
  ASSERT_EQ(dev.refused_shown.size(), 5u);
  EXPECT_EQ(dev.refused_shown[0].kind, kRefusedBad);
  EXPECT_EQ(dev.refused_shown[0].round, 1);
  EXPECT_EQ(dev.refused_shown[1].kind, kRefusedException);
  // The code comes from the event's own text: "exception 02" gives 2.
  EXPECT_EQ(dev.refused_shown[1].code, 2);
  EXPECT_EQ(dev.refused_shown[3].kind, kRefusedLate);
}

TEST(ReportModel, ReadingsAndAlarmsOfFormatTwoAreDatedByTheirEvents) {
  ModelBuilder model;
  model.Add(kHeader);
  // The record's stamp has whole seconds; its event the milliseconds.
  TimedRound(model, 8, 1, 30, "2026-12-18 10:00:05.126");
  model.Add(Alarm(8, true));
  model.Add(TimedEvent(8, "alarm raised", 1, "2026-12-18 10:00:05.127"));
  model.Add(TimedEvent(8, "no answer", 2, "2026-12-18 10:00:06.626"));
  const DeviceReport dev = model.Finish()[0];
  EXPECT_EQ(dev.first, At("2026-12-18 10:00:05.126"));
  ASSERT_EQ(dev.alarms_shown.size(), 1u);
  EXPECT_EQ(dev.alarms_shown[0].t, At("2026-12-18 10:00:05.127"));
  ASSERT_EQ(dev.outages.size(), 1u);
  // Unavailable from the unanswered request (the link's default timeout
  // before its failure), to the end of the run.
  EXPECT_EQ(dev.outages[0].from, At("2026-12-18 10:00:05.626"));
  EXPECT_TRUE(dev.outages[0].open);
}

// A span opens at the call that raises the alarm and closes at the first one that is false again.
// One that never clears runs to the end of the run and is marked as active.
TEST(ReportModel, AlarmSpansFromRaiseToClearOrStillActive) {
  ModelBuilder model;
  model.Add(kHeader);
  model.Add(Parse(R"({"config":{"data_id":8,"settings":{"appSetting":
    {"b_mode":5,"version":11},"thresholdSetting":{"t":{"ID":"911643001",
    "SignalName":"温度","UpValue":30,"UpReconverValue":28,
    "UpAlarmLevel":2}}}},"dev":8})"));
  const struct {
    const char* at;
    double t;
    int condition;  // -1: no alarm call
  } kRounds[] = {
      {"2026-12-18 10:00:01.000", 29, 0},   {"2026-12-18 10:00:02.000", 30, 1},
      {"2026-12-18 10:00:03.000", 31, 1},   {"2026-12-18 10:00:04.000", 28, 0},
      {"2026-12-18 10:00:05.000", 30.5, 1}, {"2026-12-18 10:00:09.000", 31, 1},
  };
  int round = 0;
  for (const auto& r : kRounds) {
    TimedRound(model, 8, ++round, r.t, r.at);
    Json::Value alarm = Alarm(8, r.condition == 1);
    // The call's third text is the value that raised the alarm. It is a string such as
    // "30.000000", which the model has to read back as a number.
    alarm["texts"][2] = std::to_string(r.t);
    model.Add(alarm);
  }
  const DeviceReport dev = model.Finish()[0];
  ASSERT_EQ(dev.alarm_spans.size(), 2u);
  const AlarmSpan& cleared = dev.alarm_spans[0];
  EXPECT_EQ(cleared.from, At("2026-12-18 10:00:02"));
  EXPECT_EQ(cleared.to, At("2026-12-18 10:00:04"));
  EXPECT_FALSE(cleared.active_at_end);
  EXPECT_EQ(cleared.level, 2);
  EXPECT_EQ(cleared.id, "911643001001");
  // The value at the raise, not the 31 reached a second later. The limit next to it comes from the
  // config's UpValue.
  EXPECT_EQ(cleared.value, 30.0);
  EXPECT_EQ(cleared.limit, 30.0);
  EXPECT_EQ(cleared.text, "当前值30高于阈值:30");
  const AlarmSpan& active = dev.alarm_spans[1];
  EXPECT_EQ(active.from, At("2026-12-18 10:00:05"));
  EXPECT_EQ(active.to, At("2026-12-18 10:00:09"));  // the end of the run
  EXPECT_TRUE(active.active_at_end);
  EXPECT_EQ(active.value, 30.5);

  // On the page: said above the charts, listed with its value and limit.
  Page page;
  page.devices = {dev};
  std::ostringstream out;
  WritePage(out, page);
  EXPECT_THAT(out.str(), HasSubstr("level 2 alarm 911643001001 (温度) raised "
                                   "2026-12-18 10:00:05, still active"));
  EXPECT_THAT(out.str(),
              HasSubstr("<td>2026-12-18 10:00:04</td><td "
                        "class=\"n\">00:00:02</td><td "
                        "class=\"n\">30</td><td class=\"n\">30</td>"));
}

// The same report can appear as a host call and as an event. Format 1 has only the call; in format
// 2 the events count and the call must be passed over, or there would be three reports and not
// two.
TEST(ReportModel, ChangeReportsFromTheirEventsOrFormatOnesHostCalls) {
  const Json::Value call = Parse(
      R"({"call":"CheckAOReport","dev":7,"id":"911143000002","value":46.5})");
  for (const bool format2 : {false, true}) {
    ModelBuilder model;
    if (format2) model.Add(kHeader);
    model.Add(Reading(7, 23.8, 46.5, "2026-12-18 10:00:05"));
    model.Add(call);
    if (format2) {
      model.Add(TimedEvent(7, "change report", 1, "2026-12-18 10:00:05.250",
                           R"(,"id":"911143000002","value":46.5)"));
      model.Add(TimedEvent(7, "change report", 1, "2026-12-18 10:00:05.250",
                           R"(,"id":"911143000001","value":23.8)"));
    }
    const DeviceReport dev = model.Finish()[0];
    ASSERT_EQ(dev.change_reports, format2 ? 2u : 1u) << format2;
    ASSERT_EQ(dev.change_reports_listed.size(), dev.change_reports);
    EXPECT_EQ(dev.change_reports_listed[0].id, "911143000002");
    EXPECT_EQ(dev.change_reports_listed[0].value, 46.5);
    // On the chart of the quantity it reports.
    EXPECT_TRUE(dev.change_reports_listed[0].humidity);
    // Index 1 is the humidity chart and index 0 the temperature chart. The row ties a mark to its
    // place in change_reports_listed.
    ASSERT_EQ(dev.changes_shown[1].size(), 1u);
    EXPECT_EQ(dev.changes_shown[1][0].value, 46.5);
    EXPECT_EQ(dev.changes_shown[1][0].row, 0);
    if (format2) {
      EXPECT_EQ(dev.change_reports_listed[0].t, At("2026-12-18 10:00:05.250"));
      ASSERT_EQ(dev.changes_shown[0].size(), 1u);
      EXPECT_EQ(dev.changes_shown[0][0].row, 1);
    }
  }
}

// Failed rounds in a row join into one outage, which ends with the next reading. An outage of the
// line runs from the port's failure to its reopening, and a failed attempt in between does not
// split it.
TEST(ReportModel, OutagesOfFailedRoundsAndOfTheLine) {
  ModelBuilder model;
  model.Add(kHeader);
  model.Add(Parse(R"({"config":{"data_id":7,"port":"/dev/ttyUSB0",
    "settings":{"link":{"timeout_ms":500}}},"dev":7})"));
  TimedRound(model, 7, 1, 23, "2026-12-18 10:00:01.000");
  // With the config's timeout of 500 ms, a failure noted at 02.500 belongs to a request sent at
  // 02.000, where the outage begins.
  model.Add(TimedEvent(7, "no answer", 2, "2026-12-18 10:00:02.500"));
  model.Add(TimedEvent(7, "bad frame", 3, "2026-12-18 10:00:03.100"));
  model.Add(TimedEvent(7, "no answer", 3, "2026-12-18 10:00:03.500"));
  TimedRound(model, 7, 4, 23, "2026-12-18 10:00:04.000");
  model.Add(Parse(R"({"bus":"/dev/ttyUSB0","devs":[7],"event":"port failed",)"
                  R"("t":4200000,"time":"2026-12-18 10:00:04.200"})"));
  model.Add(
      Parse(R"({"bus":"/dev/ttyUSB0","devs":[7],)"
            R"("event":"reopen failed","time":"2026-12-18 10:00:05.200"})"));
  model.Add(
      Parse(R"({"bus":"/dev/ttyUSB0","devs":[7],)"
            R"("event":"port reopened","time":"2026-12-18 10:00:06.200"})"));
  TimedRound(model, 7, 5, 23, "2026-12-18 10:00:07.000");
  model.Add(TimedEvent(7, "no answer", 6, "2026-12-18 10:00:08.500"));
  const DeviceReport dev = model.Finish()[0];
  ASSERT_EQ(dev.outages.size(), 3u);
  // Rounds 2 and 3: one outage from round 2's request to the next reading,
  // under the cause of its first round.
  EXPECT_EQ(dev.outages[0].cause, Cause::kNoAnswer);
  EXPECT_EQ(dev.outages[0].from, At("2026-12-18 10:00:02"));
  EXPECT_EQ(dev.outages[0].to, At("2026-12-18 10:00:04"));
  EXPECT_EQ(dev.outages[0].rounds, 2u);
  EXPECT_EQ(dev.outages[0].first_round, 2);
  EXPECT_EQ(dev.outages[0].last_round, 3);
  EXPECT_FALSE(dev.outages[0].open);
  EXPECT_EQ(dev.outages[1].cause, Cause::kPortDown);
  EXPECT_EQ(dev.outages[1].from, At("2026-12-18 10:00:04.200"));
  // The end is the reopening at 06.200, not the next reading at 07.000, so the port was down for
  // 2000 ms.
  EXPECT_EQ(dev.outages[1].to, At("2026-12-18 10:00:06.200"));
  EXPECT_EQ(dev.outages[1].down_ms, 2000.0);
  EXPECT_EQ(dev.outages[2].from, At("2026-12-18 10:00:08"));
  EXPECT_TRUE(dev.outages[2].open);

  // The bus: its devices, failures and the time its port was down.
  ModelBuilder again;
  // A reference into the model, read after Finish(): keep that order, and keep the model alive
  // while the reference is used.
  const RunReport& run = model.run();
  // "t" counts microseconds from the start: the failure at 10:00:04.200 has 4200000, so the run
  // began 4.2 s earlier.
  EXPECT_EQ(run.start, At("2026-12-18 10:00:00"));  // the first "t" of 0
  EXPECT_EQ(run.end, At("2026-12-18 10:00:08.500"));
  // The config's port and the name in the bus events are the same, so they must meet in one entry.
  ASSERT_EQ(run.buses.size(), 1u);
  EXPECT_EQ(run.buses[0].name, "/dev/ttyUSB0");
  EXPECT_EQ(run.buses[0].devs, std::vector<unsigned>{7});
  EXPECT_EQ(run.buses[0].port_failures, 1u);
  EXPECT_EQ(run.buses[0].reopen_failures, 1u);
  EXPECT_FALSE(run.buses[0].never_opened);
  ASSERT_EQ(run.buses[0].down.size(), 1u);
  // Set only by a "line summary" event, and this trace has none.
  EXPECT_FALSE(run.buses[0].summarised);
}

TEST(ReportModel, ManyOutagesAreMergedForDisplayWithTheirLength) {
  std::vector<Outage> spans;
  for (int i = 0; i < 100; ++i) {
    Outage outage;
    outage.from = i * 10000.0;
    outage.to = outage.from + 1000;
    outage.down_ms = 1000;
    outage.rounds = 1;
    spans.push_back(outage);
  }
  Outage long_one;  // a drop-out of two buckets stays itself
  long_one.from = 1000000;
  long_one.to = long_one.down_ms = 120000;
  // The line above stored the length in both fields, so adding the start makes the end 1120000.
  long_one.to += long_one.from;
  spans.push_back(long_one);
  // As many spans as the limit allows are returned as they are; only more than that are merged.
  EXPECT_EQ(ReduceOutages(spans, 60000, 101).size(), 101u);
  // The limit decides whether to merge and is no cap on the result: 18 spans come back for a limit
  // of 10.
  const std::vector<Outage> merged = ReduceOutages(spans, 60000, 10);
  // The short outages start between 0 and 990000 ms. That fills 16 buckets with six each and a
  // seventeenth with four; the long one starts in that last bucket too but is not merged into it.
  ASSERT_EQ(merged.size(), 18u);  // 17 buckets of 60 s, the drop-out
  EXPECT_EQ(merged[0].count, 6u);
  EXPECT_EQ(merged[0].down_ms, 6000.0);
  EXPECT_EQ(merged[0].from, 0.0);
  // From the start of the first outage to the end of the sixth, at 50000 + 1000. The time down is
  // the sum of the six and not this whole stretch.
  EXPECT_EQ(merged[0].to, 51000.0);
  EXPECT_EQ(merged[17].count, 1u);
  EXPECT_EQ(merged[17].down_ms, 120000.0);
  // A span not yet merged stands for one outage, so the counts still add up to all 101.
  uint64_t count = 0;
  for (const Outage& outage : merged) count += outage.count;
  EXPECT_EQ(count, 101u);
}

TEST(ReportModel, TheLineSummaryGivesTheBusView) {
  ModelBuilder model;
  model.Add(kHeader);
  model.Add(Parse(R"({"config":{"data_id":9,"port":"emulated"},"dev":9})"));
  model.Add(
      Parse(R"({"config":{"data_id":8,"port":"emulated:room"},"dev":8})"));
  model.Add(
      Parse(R"({"config":{"data_id":7,"port":"emulated:room"},"dev":7})"));
  model.Add(
      Parse(R"({"bus":"emulated:room","devs":[7,8],)"
            R"("event":"line summary","transactions":40,"wire_ms":856,)"
            R"("timeouts_ms":1500,"interval_ms":1000,"busy_share":0.1178,)"
            R"("port_failures":0,"t":20000000,)"
            R"("time":"2026-12-18 10:00:20.000"})"));
  // The devices are not needed here, but the tests that read run() call Finish() first.
  model.Finish();
  const std::vector<BusReport>& buses = model.run().buses;
  ASSERT_EQ(buses.size(), 2u);
  // A device the input names on no bus is on the line its config gives.
  EXPECT_EQ(buses[0].name, "emulated");
  EXPECT_EQ(buses[0].devs, std::vector<unsigned>{9});
  EXPECT_FALSE(buses[0].summarised);
  EXPECT_EQ(buses[1].devs, (std::vector<unsigned>{7, 8}));
  EXPECT_TRUE(buses[1].summarised);
  EXPECT_EQ(buses[1].transactions, 40u);
  EXPECT_EQ(buses[1].wire_ms, 856.0);
  EXPECT_EQ(buses[1].timeouts_ms, 1500.0);
  // The figures agree with each other: 856 ms on the wire and 1500 ms of timeouts are 2356 ms of
  // the 20 s run, a share of 0.1178, which the page rounds to 11.8 %.
  EXPECT_EQ(buses[1].busy_share, 0.1178);
  Page page;
  page.run = model.run();
  std::ostringstream out;
  WritePage(out, page);
  EXPECT_THAT(out.str(), HasSubstr("11.8 % (interval 00:00:01)"));
}

// The reason is picked from what the device's lines have in common: a port that never opened, no
// poll at all, one cause shared by every round, or else a breakdown by cause. The page must show
// the same words, escaped.
TEST(ReportModel, ADeviceWithoutReadingsSaysWhy) {
  // Neighbouring string literals join into one trace line, and only a comma starts the next. The
  // second case has two failures with different reasons, and the first is the one reported. In the
  // last, the round with no event at all enters the total but none of the causes.
  const struct {
    std::vector<std::string> lines;
    const char* reason;
  } kCases[] = {
      {{R"({"bus":"/dev/ttyUSB9","devs":[5],"event":"port failed","t":10,)"
        R"("time":"2026-12-18 10:00:00.000"})"},
       "its port never opened"},
      {{R"({"bus":"/dev/ttyUSB9","devs":[5],"event":"port failed","t":10,)"
        R"("time":"2026-12-18 10:00:00.000","why":"cannot open /dev/ttyUSB9: )"
        R"(No such file or directory"})",
        R"({"bus":"/dev/ttyUSB9","devs":[5],"event":"reopen failed","t":20,)"
        R"("time":"2026-12-18 10:00:01.000","why":"permission denied"})"},
       "its port never opened: cannot open /dev/ttyUSB9: No such file or "
       "directory"},
      {{R"({"dev":5,"event":"port failed","t":10,)"
        R"("time":"2026-12-18 10:00:00.000","why":"no \"port\" in the config"})"},
       "its port never opened: no \"port\" in the config"},
      {{R"({"dev":5,"op":"RefreshStatus","result":1})",
        R"({"dev":5,"event":"no answer","round":1})",
        R"({"dev":5,"op":"RefreshStatus","result":1})",
        R"({"dev":5,"event":"no answer","round":2})"},
       "every round timed out (2 without an answer)"},
      {{R"({"dev":5,"op":"RefreshStatus","result":1})",
        R"({"dev":5,"event":"exception 02","round":1})"},
       "every answer was an exception response (1 rounds)"},
      {{R"({"dev":5,"op":"InitSetting","error":"bad settings"})"},
       "it was never polled: InitSetting: bad settings"},
      {{R"({"dev":5,"op":"RefreshStatus","result":1})",
        R"({"dev":5,"op":"RefreshStatus","result":1})",
        R"({"dev":5,"event":"bad frame","round":2})",
        R"({"dev":5,"event":"no answer","round":2})"},
       "none of its 2 rounds published a reading: 0 without an answer, 1 "
       "garbled, 0 exception responses"},
  };
  for (const auto& c : kCases) {
    ModelBuilder model;
    model.Add(kHeader);
    for (const std::string& line : c.lines) model.Add(Parse(line));
    const std::vector<DeviceReport> devices = model.Finish();
    ASSERT_EQ(devices.size(), 1u) << c.reason;
    EXPECT_EQ(devices[0].no_reading_reason, c.reason);
    Page page;
    page.devices = devices;
    page.run = model.run();
    std::ostringstream out;
    WritePage(out, page);
    EXPECT_THAT(out.str(), HasSubstr("No reading: " + EscapeHtml(c.reason)));
    // The timeline is drawn even for a device that has no readings to chart.
    EXPECT_THAT(out.str(), HasSubstr("<div class=\"timeline\""));
  }
}

// The held spikes of 31.7 must not stretch the axis, or the readings would shrink to a flat line.
// It runs from the lowest to the highest published value with half a unit on either side: 23.0 -
// 0.5 to 24.2 + 0.5.
TEST(ReportModel, TheAxisIsTheReadingsNotTheSpikes) {
  ModelBuilder model;
  const double kTemperatures[] = {23.0, 23.4, 23.8, 24.2};
  int second = 0;
  for (const double t : kTemperatures) {
    model.Add(
        Reading(7, t, 45, "2026-12-18 10:00:0" + std::to_string(second++)));
    model.Add(Parse(R"({"dev":7,"event":"spike held","sensor":31.7})"));
  }
  const DeviceReport dev = model.Finish()[0];
  // Compared with a tolerance because readings are kept as float, where 24.2 is not exact.
  EXPECT_NEAR(dev.temperature_range.low, 22.5, 1e-6);
  EXPECT_NEAR(dev.temperature_range.high, 24.7, 1e-6);
  EXPECT_EQ(dev.spikes_shown[0].value, 31.7);  // drawn at the edge
  EXPECT_EQ(dev.spikes_shown[0].shown, 23.0);  // what was published
  // Humidity stays at 45 throughout. Without the margin the range would have no height and nothing
  // could be scaled to it.
  const ValueRange wide = AxisRange(dev.humidity);
  EXPECT_EQ(wide.low, 44.5);  // at least half a unit either side
  EXPECT_EQ(wide.high, 45.5);
}

TEST(ReportPage, ConfigNumbersAsTheUserWroteThem) {
  // The trace's config line holds each number's exact double.
  const Json::Value entry = Parse(
      R"({"data_id":7,"emulator":{"values":[23.0,23.399999999999999,0.1],)"
      R"("rise":7.5,"big":1e300},"port":"a\"b","settings":{}})");
  const std::string text = ConfigText(entry);
  // 23.0 keeps its decimal point. Written as 23 it would be read back as an integer, and JsonCpp
  // does not treat that as equal to the real number in the comparison below.
  EXPECT_THAT(text, HasSubstr("[23.0, 23.4, 0.1]"));
  EXPECT_THAT(text, HasSubstr("\"rise\" : 7.5"));
  EXPECT_THAT(text, HasSubstr("\"big\" : 1e+300"));
  EXPECT_THAT(text, HasSubstr("\"data_id\" : 7"));
  EXPECT_THAT(text, HasSubstr(R"("port" : "a\"b")"));
  EXPECT_THAT(text, HasSubstr("\"settings\" : {}"));
  EXPECT_THAT(text, Not(HasSubstr("399999")));
  Json::Value back;
  ASSERT_TRUE(Json::Reader().parse(text, back)) << text;
  EXPECT_EQ(back, entry);
}

// The zone the page names, under a zone of the test's choosing.
class ReportZone : public ::testing::Test {
 protected:
  // The old value is copied into a string at once, because the pointer from getenv may no longer
  // hold after setenv. tzset makes the C library take up the new zone.
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    if (tz != nullptr) saved_ = tz;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
  // The environment belongs to the whole process, so tests that run later would otherwise inherit
  // Berlin time.
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      // TZ was not set before. It is removed and not set to an empty text, which the C library
      // treats differently.
      unsetenv("TZ");
    }
    tzset();
  }
  // Empty when TZ was not set, which differs from a TZ set to an empty string.
  std::optional<std::string> saved_;
};

TEST_F(ReportZone, NamesTheOffsetAtTheRunsTimes) {
  // Offsets are minutes east of UTC: 60 in winter, 120 under summer time.
  EXPECT_EQ(UtcOffsetAt(At("2026-12-18 20:58:48")), 60);
  EXPECT_EQ(UtcOffsetAt(At("2026-07-01 12:00:00")), 120);
  EXPECT_EQ(ZoneText(At("2026-12-18 20:58:48"), At("2026-12-19 20:58:48")),
            "UTC+01:00, Europe/Berlin");
  // Summer time begins in the night before 29 March 2026, so the run starts and ends under
  // different offsets and both are named.
  EXPECT_EQ(ZoneText(At("2026-03-28 12:00:00"), At("2026-03-29 12:00:00")),
            "UTC+01:00 to UTC+02:00, Europe/Berlin");
  // -210 minutes are 3 h 30 min west. The sign has to apply to hours and minutes together;
  // rounding the hours down would give -04:30.
  EXPECT_EQ(OffsetText(-210), "UTC-03:30");
  EXPECT_EQ(OffsetText(0), "UTC+00:00");
}

}  // namespace
