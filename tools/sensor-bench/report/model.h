// `sensor-bench report`: what the page shows of each device, built from
// trace lines (a run's trace, or the replay of a capture through the
// plug-in): the exact summary of the whole input, and the series and marks
// reduced for display so that a week of one-second rounds stays light.
//
// Times are milliseconds since 1970-01-01 of the bench machine's local
// time read as if it were UTC: the page shows the clock the run's lines
// show, wherever it is opened.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

namespace bench::report {

// A value at a time; a NaN value breaks the line (a drop-out).
struct Point {
  double t = 0;
  double value = 0;
};

struct Stats {
  uint64_t count = 0;
  double min = std::numeric_limits<double>::infinity();
  double max = -std::numeric_limits<double>::infinity();
  double sum = 0;

  void Add(double value);
  double Mean() const { return count == 0 ? 0.0 : sum / count; }
};

// Marks on the time axis: one event, or with `count` > 1 all the events of
// one display bucket from `t` on. `value`: a held spike's sensor value (the
// highest of the bucket's), NaN for other marks.
struct Mark {
  double t = 0;
  uint64_t count = 1;
  double value = std::numeric_limits<double>::quiet_NaN();
};

// An alarm condition that changed: raised or cleared.
struct AlarmMark {
  double t = 0;
  bool raised = false;
  bool humidity = false;  // on the humidity chart, else the temperature's
  int level = 0;
  std::string id;
  std::string signal;  // the signal name the device gives
  std::string text;    // the alarm text, when raised
};

// An alarm's limit and recovery value (NaN when the config gives none),
// drawn as lines.
struct Limit {
  bool humidity = false;
  bool upper = true;
  int level = 0;
  std::string id;
  double limit = 0;
  double recovery = std::numeric_limits<double>::quiet_NaN();
};

struct Gap {
  double from = 0;  // the reading before it
  double to = 0;    // the reading after it
};

struct DeviceReport {
  unsigned int dev = 0;
  Json::Value config;     // its config entry; null when neither input nor
                          // --config gives one
  uint64_t rounds = 0;    // polls (RefreshStatus)
  uint64_t readings = 0;  // records published (SendSP)
  uint64_t timeouts = 0;  // no answer within the link's timeout
  uint64_t refused = 0;   // bad frames, late frames, exception responses
  uint64_t errors = 0;    // operations that threw
  uint64_t spikes = 0;    // spikes the filter held
  uint64_t alarm_changes = 0;
  Stats temperature;
  Stats humidity;
  double first = 0;  // first and last reading, when there is one
  double last = 0;
  std::optional<Gap> longest_gap;  // between two readings

  // For display. `bucket_ms` 0: every reading is shown; else each bucket of
  // that width shows its lowest and highest value.
  double bucket_ms = 0;
  std::vector<Point> temperature_shown;
  std::vector<Point> humidity_shown;
  std::vector<Mark> timeouts_shown;
  std::vector<Mark> refused_shown;
  std::vector<Mark> spikes_shown;
  std::vector<AlarmMark> alarms_shown;
  uint64_t alarms_not_shown = 0;
  std::vector<Limit> limits;
};

// Buckets across a device's time span when its readings are too many to
// show one by one, and the most marks of one kind shown one by one.
constexpr size_t kDefaultBuckets = 3000;
constexpr size_t kMarksShownOneByOne = 2000;
constexpr size_t kAlarmsShown = 5000;

// "YYYY-MM-DD HH:MM:SS" with optional fraction, read as UTC, in ms; nothing
// when it is not such a time.
std::optional<double> StampMs(const std::string& text);

// `points` in time order; each bucket of `bucket_ms` from `t0` keeps its
// lowest and highest point in their order (all points when `bucket_ms` is
// 0); a NaN point between two points further apart than `gap_ms`.
std::vector<Point> Downsample(const std::vector<Point>& points, double t0,
                              double bucket_ms, double gap_ms);

// `times` in order: one mark each when they are at most `one_by_one`, else
// one per bucket with its count (and the highest value). `values` empty or
// one per time.
std::vector<Mark> ReduceMarks(const std::vector<double>& times,
                              const std::vector<double>& values, double t0,
                              double bucket_ms, size_t one_by_one);

// The limits the config entry's thresholdSetting gives (modes 3 and 5).
std::vector<Limit> LimitsOf(const Json::Value& entry);

class ModelBuilder {
 public:
  // One trace line. `time_ms`: when it happened, when the input knows it (a
  // capture); otherwise readings are dated by their record's time stamp and
  // every other line by the last time seen. Throws std::invalid_argument
  // for a line that is no trace line.
  void Add(const Json::Value& line, std::optional<double> time_ms = {});
  // A config entry for a device whose trace records none.
  void SetConfig(unsigned int dev, const Json::Value& entry);
  std::vector<DeviceReport> Finish(size_t buckets = kDefaultBuckets,
                                   size_t one_by_one = kMarksShownOneByOne);

 private:
  struct Device {
    DeviceReport report;
    std::vector<double> times;  // of the readings
    std::vector<float> temperatures;
    std::vector<float> humidities;
    std::vector<double> timeouts;
    std::vector<double> refused;
    std::vector<double> spikes;
    std::vector<double> spike_values;
    std::map<std::string, bool> raised;  // alarm id / level
    std::vector<AlarmMark> alarms;
  };
  Device& Of(unsigned int dev);
  double Now() const;

  std::map<unsigned int, Device> devices_;
  std::map<unsigned int, Json::Value> given_configs_;
  std::optional<double> now_;    // the last time seen
  std::optional<double> first_;  // the first time seen; it dates what
                                 // came before any time was known (NaN)
};

}  // namespace bench::report
