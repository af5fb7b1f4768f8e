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
// one display bucket from `t` on. `value`: a held spike's sensor value or a
// change report's value (the highest of the bucket's), NaN for other marks.
// `round`, `kind`, `code`, `shown`: what a mark shown alone says on hover.
struct Mark {
  double t = 0;
  uint64_t count = 1;
  double value = std::numeric_limits<double>::quiet_NaN();
  int round = 0;
  int kind = 0;  // a refused frame's RefusedKind
  int code = 0;  // an exception response's code
  double shown = std::numeric_limits<double>::quiet_NaN();  // a held spike's
                                                            // published value
  int row = -1;  // its row in the page's list, -1: not listed
};

// What a refused frame was (Mark::kind).
enum RefusedKind { kRefusedBad = 1, kRefusedLate = 2, kRefusedException = 3 };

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

// The time an alarm was active: raised, and cleared or still active when
// the run ended. `value`: the value the device raised it at; `limit`: the
// config's limit of that alarm (NaN when neither is known).
struct AlarmSpan {
  double from = 0;
  double to = 0;
  bool active_at_end = false;
  bool humidity = false;
  int level = 0;
  std::string id;
  std::string signal;
  std::string text;
  double value = std::numeric_limits<double>::quiet_NaN();
  double limit = std::numeric_limits<double>::quiet_NaN();
};

// An analog change report the device made.
struct ChangeReport {
  double t = 0;
  std::string id;
  double value = 0;
  bool humidity = false;  // the value is the round's humidity
};

// Why a device had no reading for a while: its port was down, or its rounds
// failed one after the other (each under the cause of the first of them).
enum class Cause {
  kNoAnswer = 0,
  kBadFrame = 1,
  kException = 2,
  kPortDown = 3
};

// A span without readings, from the first failure to the next reading (or
// the port's reopening, or the end of the run). Shown reduced: `count`
// outages of `down_ms` in all between `from` and `to`.
struct Outage {
  double from = 0;
  double to = 0;
  Cause cause = Cause::kNoAnswer;
  int code = 0;         // an exception response's code
  uint64_t rounds = 0;  // failed rounds in it
  int first_round = 0;  // 0: not known
  int last_round = 0;
  bool open = false;  // still so when the run ended
  uint64_t count = 1;
  double down_ms = 0;
};

// The rounds that published nothing, each counted once under its cause: a
// garbled answer is followed by the round's timeout, and counts as garbled.
struct FailedRounds {
  uint64_t no_answer = 0;
  uint64_t bad_frame = 0;
  uint64_t exception = 0;
  uint64_t Total() const { return no_answer + bad_frame + exception; }
};

// The axis of a chart: the readings' range with a margin; held spikes and
// limits beyond it are drawn at its edge.
struct ValueRange {
  double low = 0;
  double high = 1;
};

// One serial line or emulated bus: its devices, what the run's summary of
// it says (when the trace records one), and when its port was down.
struct BusReport {
  std::string name;
  std::vector<unsigned int> devs;
  bool summarised = false;  // a "line summary" was recorded
  uint64_t transactions = 0;
  double wire_ms = 0;
  double timeouts_ms = 0;
  double interval_ms = 0;
  double busy_share = std::numeric_limits<double>::quiet_NaN();  // of the
                                                                 // interval
  uint64_t port_failures = 0;
  uint64_t reopen_failures = 0;
  bool never_opened = false;
  std::string first_failure;  // why its port first failed, when the input
                              // says (format 1 traces do not)
  std::vector<Gap> down;      // from the failure to the reopening or the end
};

struct DeviceReport {
  unsigned int dev = 0;
  Json::Value config;     // its config entry; null when neither input nor
                          // --config gives one
  uint64_t rounds = 0;    // polls (RefreshStatus)
  uint64_t readings = 0;  // records published (SendSP)
  // The line's events as the run's summary counts them.
  uint64_t timeouts = 0;  // no answer within the link's timeout
  uint64_t refused = 0;   // bad frames, late frames, exception responses
  FailedRounds failed;    // each round without a reading once
  uint64_t change_reports = 0;
  std::string first_error;  // "process: its message", of the first that threw
  // Said in place of the charts when there is no reading: from the run's
  // events (the port never opened, every round timed out, ...).
  std::string no_reading_reason;
  uint64_t errors = 0;  // operations that threw
  uint64_t spikes = 0;  // spikes the filter held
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
  std::vector<AlarmSpan> alarm_spans;               // the first kAlarmsShown
  std::vector<ChangeReport> change_reports_listed;  // the first kRowsListed
  std::vector<Mark> changes_shown[2];  // on the temperature, humidity chart
  std::vector<Outage> outages;         // every one, in time order
  std::vector<Outage> outages_shown;   // reduced per bucket
  ValueRange temperature_range;
  ValueRange humidity_range;
};

// The run as a whole: its start and end (the first and last time of the
// input when it records no start), its buses.
struct RunReport {
  double start = 0;
  double end = 0;
  std::vector<BusReport> buses;
};

// Buckets across a device's time span when its readings are too many to
// show one by one, and the most marks of one kind shown one by one.
constexpr size_t kDefaultBuckets = 3000;
constexpr size_t kMarksShownOneByOne = 2000;
constexpr size_t kAlarmsShown = 5000;
// Rows of the page's lists (alarm changes, alarm spans, change reports).
constexpr size_t kRowsListed = 100;

// The axis of a chart of readings with these statistics.
ValueRange AxisRange(const Stats& readings);

// `spans` in time order, once they are more than `one_by_one`: those
// shorter than `bucket_ms` that start in one bucket merged into one.
std::vector<Outage> ReduceOutages(const std::vector<Outage>& spans,
                                  double bucket_ms, size_t one_by_one);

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

// A span a port was down, as an outage of the run that ended at `run_end`.
Outage PortDownOutage(const Gap& span, double run_end);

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
  // The run and its buses, once Finish has run.
  const RunReport& run() const { return run_; }

 private:
  // A failure of a round, in the order of the input.
  struct Failure {
    double t = 0;
    Cause cause = Cause::kNoAnswer;
    int code = 0;
    int round = 0;
    size_t readings_before = 0;  // readings published before it
  };
  struct Device {
    DeviceReport report;
    std::vector<double> times;  // of the readings
    std::vector<float> temperatures;
    std::vector<float> humidities;
    std::vector<double> timeouts;
    std::vector<double> refused;
    std::vector<Mark> refused_marks;  // kind, code and round of each
    std::vector<double> spikes;
    std::vector<double> spike_values;
    std::vector<double> spike_shown;  // the reading published instead
    std::vector<int> spike_rounds;
    std::map<std::string, bool> raised;  // alarm id / level
    std::vector<AlarmMark> alarms;
    std::vector<double> alarm_values;  // the value each was decided at
    std::vector<ChangeReport> changes;
    std::vector<Failure> failures;
    // The fault of the round under way: a garbled answer before its timeout.
    int faulted_round = 0;
    Cause fault = Cause::kNoAnswer;
    int fault_code = 0;
    int counted_round = 0;              // the last failed round counted
    std::optional<double> port_failed;  // a device without a port
    std::string port_failed_why;
    // A format 2 trace dates a reading and an alarm change by the event
    // that follows its host call.
    bool reading_undated = false;
    std::optional<size_t> alarm_undated;
  };
  // A line's event: the bus it names.
  struct Bus {
    BusReport report;
    std::optional<double> down_since;
    bool opened = false;
  };
  // A device's readings in time order, as its charts draw them.
  struct Ordered {
    std::vector<double> times;
    std::vector<Point> temperature;
    std::vector<Point> humidity;
  };
  // How a device's marks are reduced: buckets of `bucket_ms` from `t0`
  // once they are more than `one_by_one`.
  struct MarkAxis {
    double t0 = 0;
    double bucket_ms = 0;
    size_t one_by_one = 0;
  };
  Device& Of(unsigned int dev);
  double Now() const;
  void Seen(double t);
  // Reading the lines (model.cpp).
  void SeenEventTime(const Json::Value& line);
  static void AddOperation(DeviceReport& report, const Json::Value& line);
  void AddHostCall(Device& device, const Json::Value& line,
                   std::optional<double> time_ms);
  void AddReading(Device& device, const Json::Value& record,
                  std::optional<double> time_ms);
  void AddAlarmCheck(Device& device, const Json::Value& line,
                     std::optional<double> time_ms);
  void AddEvent(Device& device, const std::string& event,
                const Json::Value& line);
  void AddSpike(Device& device, const Json::Value& line, int round);
  void AddRefused(Device& device, const std::string& event, int round);
  void AddChangeReport(Device& device, const Json::Value& line);
  void AddLineEvent(const Json::Value& line);
  void CountFailure(Device& device, Cause cause, int code, int round);
  // Finishing (model_finish.cpp): FinishDevice's steps in its order.
  void FinishBuses();
  void FinishDevice(Device& device, size_t buckets, size_t one_by_one);
  void DateUndated(Device& device) const;
  static Ordered InTimeOrder(Device& device);
  static void CountEvents(Device& device, size_t readings);
  MarkAxis AxisOf(Device& device, const std::vector<double>& times,
                  size_t buckets, size_t one_by_one) const;
  static void ShowMarks(Device& device, const MarkAxis& axis);
  static void ShowChangeReports(Device& device, const MarkAxis& axis);
  void SpanAlarms(Device& device) const;
  // Outages (model_outages.cpp).
  std::vector<Gap> PortDownOf(const Device& device) const;
  Outage FailedRoundsOutage(const Device& device, size_t first, size_t last,
                            double timeout_ms) const;
  std::vector<Outage> OutagesOf(const Device& device) const;
  std::string WhyNoReading(const Device& device) const;

  std::map<unsigned int, Device> devices_;
  std::map<unsigned int, Json::Value> given_configs_;
  std::map<std::string, Bus> buses_;
  int format_ = 1;
  std::optional<double> now_;     // the last time seen
  std::optional<double> first_;   // the first time seen; it dates what
                                  // came before any time was known (NaN)
  std::optional<double> latest_;  // the latest time seen
  std::optional<double> start_;   // the run's start, from an event's "t"
  RunReport run_;
};

}  // namespace bench::report
