// The cases whose cost is measured, shared by the timing benchmark
// (perf_benchmark: nanoseconds, heap) and the instruction-count driver
// (count_driver: instructions under callgrind and qemu): one completed round
// per acquisition path and reporting mode, InitSetting per mode, value
// queries, device creation, and the growth with rule rows and threshold
// entries.
//
// Two kinds of round: the host's (`host/`, `many/`) as a controller meets
// them, the device's lines going to standard output, a reading that changes
// every round, the clock a second further every round of a device, one
// device or many polled in turn; and the floor (`round/`), one warm quiet
// device given the same answer at a clock that stands still.
//
// Every device reads a clock of the case's own, started at a fixed instant
// and turned into local time as the system's clock is: the count of
// instructions is the same in every run, whatever the time of day.
//
// Each case is a workload: it is prepared (not measured), run a number of
// times (measured), then checked. Devices are driven directly through their
// virtual operations, as the host drives them: register answers go to
// SPModbus::deliver_registers, text bytes to process, cache records to
// LoadFromCache. The host is the stand-in; a null host does nothing of its
// own, so that the device's cost is measured alone.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

#include "config/diagnostics.h"
#include "host/stand_in/host_private.h"
#include "tests/support/device_probe.h"
#include "tests/support/fake_clock.h"

namespace perf {

// The data id of the devices, and so of the mode-1 rule file they find.
constexpr unsigned int kDataId = 7;

// Which stand-in host a device runs under.
enum class HostKind {
  kNull,       // does nothing of its own: no log, counts, faults or frames
  kRecording,  // logs every call with its arguments, as the tests use it
};

// Where a device's diagnostic lines go.
enum class Lines {
  kQuiet,           // nowhere (DeviceProbe::Quiet)
  kStandardOutput,  // the default sink, standard output, sent to /dev/null
};

// Where every case's clock starts: 2024-11-25 14:37:12 UTC, a time text of
// the longest usual length, far from a quarter hour, so the first rounds
// of a case share one window of the local-time conversion.
constexpr std::time_t kClockStart = 1732545432;

// The clock of the floor: it stands at kClockStart.
inline const device_clock::Clock& StillClock() {
  static const FakeSystemClock clock(kClockStart);
  return clock;
}

struct ModeCase {
  const char* name;
  int b_mode;
};

// Mode 0 stands for every mode without tables of its own (the two basic
// checks only).
inline const std::vector<ModeCase>& Modes() {
  static const std::vector<ModeCase> modes = {
      {"m0", 0}, {"m1", 1}, {"m2", 2}, {"m3", 3}, {"m5", 5}};
  return modes;
}

// ---------------------------------------------------------------------------
// Site folder: rule files.

// The rule file of data id 7 names both snapshot values, under signals of
// their own; those of RuleRowsDataId(n) hold n rows that name no snapshot
// value.
inline unsigned int RuleRowsDataId(int rows) {
  return 100000u + static_cast<unsigned int>(rows);
}

inline void WriteRuleFile(unsigned int data_id, const std::string& ai_rows) {
  std::filesystem::create_directories("ini");
  std::ofstream("ini/" + std::to_string(data_id) + ".ini", std::ios::binary)
      << "[AI]\n"
      << ai_rows << "[ALARM]\n"
      << "a=1\n";
}

// Writes the rule files of every case into ./ini/ (the working directory is
// the host's site folder).
inline void WriteRuleFiles(const std::vector<int>& row_counts) {
  WriteRuleFile(kDataId,
                "温度=911143100001,室内环境温度\n"
                "湿度=911143300001,室内环境湿度\n");
  for (const int rows : row_counts) {
    std::string text;
    for (int k = 0; k < rows; ++k) {
      char row[64];
      std::snprintf(row, sizeof row, "信号%d=91114350%04d,信号%d\n", k, k, k);
      text += row;
    }
    WriteRuleFile(RuleRowsDataId(rows), text);
  }
}

// ---------------------------------------------------------------------------
// Settings and the host's tables.

// Mode 5: `entries` entries with all four maps; the first names the
// temperature, the second the humidity, the others no snapshot value. Of
// the eight rules on the readings, the temperature's upper one is raised.
inline Json::Value ThresholdMaps(int entries) {
  Json::Value maps(Json::objectValue);
  for (int i = 0; i < entries; ++i) {
    const bool humidity = i == 1;
    Json::Value& entry = maps["e" + std::to_string(i)];
    entry["ID"] = "9116" + std::to_string(i);
    entry["SignalName"] = i == 0   ? "温度"
                          : i == 1 ? "湿度"
                                   : "信号" + std::to_string(i);
    const double limits[4][2] = {
        {humidity ? 80.0 : 20.0, humidity ? 75.0 : 18.0},
        {humidity ? 90.0 : 35.0, humidity ? 85.0 : 33.0},
        {humidity ? 20.0 : 10.0, humidity ? 25.0 : 12.0},
        {humidity ? 10.0 : 5.0, humidity ? 15.0 : 7.0}};
    const char* const prefixes[4] = {"Up", "Up2", "Low", "Low2"};
    for (int m = 0; m < 4; ++m) {
      const std::string prefix = prefixes[m];
      entry[prefix + "Value"] = limits[m][0];
      entry[prefix + "ReconverValue"] = limits[m][1];
      entry[prefix + "AlarmLevel"] = m % 2 + 1;
    }
  }
  return maps;
}

// The mode-3 codes, each with its signal.
inline const std::vector<std::pair<const char*, const char*>>& CodedAlarms() {
  static const std::vector<std::pair<const char*, const char*>> codes = {
      {"017010", "温度"},
      {"017011", "温度"},
      {"017012", "温度"},
      {"017013", "湿度"},
      {"017014", "湿度"}};
  return codes;
}

// The settings of a device of `b_mode` reading sensor `version`; mode 5 with
// `threshold_entries` entries.
inline Json::Value Settings(int b_mode, int version,
                            int threshold_entries = 2) {
  Json::Value settings;
  Json::Value& app = settings["appSetting"];
  app["version"] = version;
  app["b_mode"] = b_mode;
  app["signal_index"] = 1;
  if (b_mode == 3) {
    Json::Value& alarms = settings["thresholdSetting"];
    for (const auto& [code, signal] : CodedAlarms()) {
      alarms[code]["SignalName"] = signal;
      alarms[code]["NMAlarmID"] = "1";
      alarms[code]["ID"] = "2";
      alarms[code]["SignalNumber"] = "3";
    }
  }
  if (b_mode == 5)
    settings["thresholdSetting"] = ThresholdMaps(threshold_entries);
  return settings;
}

// What the host sets up before it hands a device its settings: the alarm
// levels and limits of modes 2 and 3, a change report on every reading of
// the fixed table's first signal and of the rule file's temperature row.
inline void PrepareHost(DeviceProbe& device, HostKind host,
                        unsigned int data_id) {
  device.Init({}, data_id, Json::Value());
  HostPrivate& host_private = device.host();
  if (host == HostKind::kNull) {
    host_private.null_host = true;
    host_private.record_calls = false;
  } else {
    host_private.rules_per_check = 1;
  }
  for (const char* id : {"211200050010", "211200040010", "211200060010",
                         "211200070010", "211200030010"}) {
    device.alarm_level_map_[id] = 1;
    device.alarm_limit_map_[id] = 25.0f;
  }
  for (const auto& [code, signal] : CodedAlarms()) {
    device.alarm_level_map_[code] = 1;
    device.alarm_limit_map_[code] = 25.0f;
  }
  SMDVDevice::BAOSetting always;
  always.absolute_enabled = true;
  always.absolute_delta = -1.0f;
  device.ao_settings_["911143000001"] = always;
  device.ao_settings_["911143100001"] = always;
}

// ---------------------------------------------------------------------------
// Acquisition paths: one completed round each.

// A reading as the sensor measured it.
struct Reading {
  float temperature;
  float humidity;
};

// The readings of the host's rounds, in turn: a fixed cycle that crosses the
// alarm limits the host sets (25.0 in modes 2 and 3), the temperature's upper
// and the humidity's lower threshold map of mode 5 (raised and cleared), and
// makes the change reports fire; steps of at most 2.5 °C, which the spike
// filter passes. Every value is exact in binary and in one decimal.
inline const std::vector<Reading>& ReadingCycle() {
  static const std::vector<Reading> cycle = {
      {17.0f, 18.0f}, {19.5f, 24.0f}, {22.0f, 30.0f}, {24.5f, 36.0f},
      {27.0f, 42.0f}, {24.5f, 36.0f}, {22.0f, 30.0f}, {19.5f, 24.0f}};
  return cycle;
}

using Round = std::function<void(DeviceProbe&)>;

struct PathCase {
  const char* name;
  int version;
  // The floor's answer, the same every round.
  Reading reading;
  // One completed round, as the host's serial loop makes it, whose answer
  // carries `reading`; the answer is encoded when the round is made.
  std::function<Round(const Reading&)> round_of;
  // round_of(reading).
  Round round;
};

inline std::vector<unsigned char> BytesOf(const std::string& text) {
  return std::vector<unsigned char>(text.begin(), text.end());
}

inline int Receive(DeviceProbe& device, std::vector<unsigned char>& chunk) {
  return device.process(chunk.data(), static_cast<unsigned int>(chunk.size()));
}

// The text-line sensor's line of a reading: "Te:+23.5C Hu:45.2%\r\n".
inline std::string LineOf(const Reading& reading) {
  char line[64];
  std::snprintf(line, sizeof line, "Te:%+.1fC Hu:%.1f%%\r\n",
                static_cast<double>(reading.temperature),
                static_cast<double>(reading.humidity));
  return line;
}

// The two words of a float, high word first.
inline std::pair<uint16_t, uint16_t> WordsOf(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return {static_cast<uint16_t>(bits >> 16),
          static_cast<uint16_t>(bits & 0xFFFFu)};
}

// The integer sensors' registers: hundredths, the temperature 40 °C up.
inline uint16_t TemperatureRegister(float celsius) {
  return static_cast<uint16_t>((celsius + 40.0f) * 100.0f + 0.5f);
}
inline uint16_t HumidityRegister(float percent) {
  return static_cast<uint16_t>(percent * 100.0f + 0.5f);
}

inline const std::vector<PathCase>& Paths() {
  using Registers = std::vector<uint16_t>;
  const auto deliver = [](DeviceProbe& device, const Registers& registers) {
    device.deliver_registers(SPModbus::HOLDING_REGISTERS, registers.data(),
                             static_cast<unsigned int>(registers.size()));
  };
  const auto path = [](const char* name, int version, Reading reading,
                       std::function<Round(const Reading&)> round_of) {
    Round round = round_of(reading);
    return PathCase{name, version, reading, std::move(round_of),
                    std::move(round)};
  };
  static const std::vector<PathCase> paths = {
      // Integer registers: 25.0 °C, 45.5 %RH.
      path("v1", 1, {25.0f, 45.5f},
           [deliver](const Reading& r) -> Round {
             const Registers answer = {TemperatureRegister(r.temperature),
                                       HumidityRegister(r.humidity)};
             return [deliver, answer](DeviceProbe& d) {
               d.RefreshStatus();
               deliver(d, answer);
             };
           }),
      // IEEE floats, high word first, in registers 601-604.
      path("v11", 11, {25.0f, 45.5f},
           [deliver](const Reading& r) -> Round {
             const auto t = WordsOf(r.temperature);
             const auto h = WordsOf(r.humidity);
             const Registers answer = {0,       t.first,  t.second,
                                       h.first, h.second, 0};
             return [deliver, answer](DeviceProbe& d) {
               d.RefreshStatus();
               deliver(d, answer);
             };
           }),
      // Two requests: the temperature, then the humidity.
      path("v5", 5, {25.0f, 45.5f},
           [deliver](const Reading& r) -> Round {
             const Registers first = {TemperatureRegister(r.temperature)};
             const Registers second = {HumidityRegister(r.humidity)};
             return [deliver, first, second](DeviceProbe& d) {
               d.RefreshStatus();
               deliver(d, first);
               deliver(d, second);
             };
           }),
      // A whole line with both values in one chunk: a round by itself.
      path("v8_line", 8, {23.5f, 45.2f},
           [](const Reading& r) -> Round {
             auto line = std::make_shared<std::vector<unsigned char>>(
                 BytesOf(LineOf(r)));
             return [line](DeviceProbe& d) { Receive(d, *line); };
           }),
      // One line split over two chunks, after its fourteenth byte.
      path("v8_split", 8, {23.5f, 45.2f},
           [](const Reading& r) -> Round {
             const std::string line = LineOf(r);
             auto head = std::make_shared<std::vector<unsigned char>>(
                 BytesOf(line.substr(0, 14)));
             auto tail = std::make_shared<std::vector<unsigned char>>(
                 BytesOf(line.substr(14)));
             return [head, tail](DeviceProbe& d) {
               Receive(d, *head);
               Receive(d, *tail);
             };
           }),
      // A record restored from the host's cache.
      path("cache", 1, {21.5f, 40.0f},
           [](const Reading& r) -> Round {
             GeneralTempHumid_Data_t data{};
             data.data_id = kDataId;
             data.temperature = r.temperature;
             data.humidity = r.humidity;
             const std::string record = probe::BytesOf(data);
             return [record](DeviceProbe& d) {
               d.LoadFromCache(
                   reinterpret_cast<const unsigned char*>(record.data()),
                   static_cast<int>(record.size()));
             };
           }),
  };
  return paths;
}

inline const PathCase& PathNamed(const std::string& name) {
  for (const PathCase& path : Paths()) {
    if (name == path.name) return path;
  }
  std::abort();
}

// ---------------------------------------------------------------------------
// Devices.

struct DeviceSetup {
  int b_mode = 0;
  int version = 1;
  unsigned int data_id = kDataId;
  int threshold_entries = 2;
  HostKind host = HostKind::kNull;
  Lines lines = Lines::kQuiet;
  // The clock the device reads; the still one when none is given. It must
  // outlive the device.
  const device_clock::Clock* clock = nullptr;
};

// A created device with the host's tables set up, before its settings.
inline std::unique_ptr<DeviceProbe> NewDevice(const DeviceSetup& setup) {
  auto device = std::make_unique<DeviceProbe>();
  if (setup.lines == Lines::kQuiet) {
    device->Quiet();
  } else {
    device->SetDiagnostics(diagnostics::StandardOutput());
  }
  device->SetClock(setup.clock != nullptr ? *setup.clock : StillClock());
  PrepareHost(*device, setup.host, setup.data_id);
  return device;
}

// A device after InitSetting, its log empty.
inline std::unique_ptr<DeviceProbe> ConfiguredDevice(const DeviceSetup& setup) {
  auto device = NewDevice(setup);
  device->InitSetting(
      Settings(setup.b_mode, setup.version, setup.threshold_entries));
  device->host().ClearCalls();
  return device;
}

// Standard output sent to /dev/null at the file descriptor, as a host that
// does not read the lines would do; restored when it ends.
class StandardOutputToNull {
 public:
  StandardOutputToNull() {
    std::cout.flush();
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ < 0 || null < 0 || ::dup2(null, STDOUT_FILENO) < 0) {
      std::abort();
    }
    ::close(null);
  }
  ~StandardOutputToNull() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  StandardOutputToNull(const StandardOutputToNull&) = delete;
  StandardOutputToNull& operator=(const StandardOutputToNull&) = delete;

 private:
  int saved_ = -1;
};

// ---------------------------------------------------------------------------
// Workloads.

class Workload {
 public:
  virtual ~Workload() = default;
  // Makes ready for `runs` more runs; not measured.
  virtual void Prepare(long runs) { (void)runs; }
  // The measured operation, once.
  virtual void Run() = 0;
  // After the runs: empty when each run did its work, else what went wrong.
  virtual std::string Check() { return {}; }
};

struct Case {
  std::string name;
  // Every run needs a Prepare(1) of its own (a fresh device).
  bool fresh_each_run = false;
  std::function<std::unique_ptr<Workload>()> make;
  // Its devices write to standard output: whoever runs the case sends it to
  // /dev/null (StandardOutputToNull) while the workload is made, run,
  // checked and ended, and not while it reports.
  bool standard_output = false;
};

// One completed round on a configured device, after warm-up rounds that
// make the one-time entries (snapshot members, change-report settings).
class RoundWorkload final : public Workload {
 public:
  RoundWorkload(const DeviceSetup& setup, const PathCase& path)
      : device_(ConfiguredDevice(setup)),
        path_(path),
        recording_(setup.host == HostKind::kRecording) {
    for (int i = 0; i < 3; ++i) Run();
    rounds_before_ = device_->rounds_completed_.load();
  }

  void Run() override {
    path_.round(*device_);
    ++runs_;
    // The log of a recording host is read and dropped after each round.
    if (recording_) device_->host().calls.clear();
  }

  std::string Check() override {
    const std::uint64_t rounds =
        device_->rounds_completed_.load() - rounds_before_;
    const std::uint64_t runs = static_cast<std::uint64_t>(runs_ - 3);
    if (rounds != runs) {
      return std::to_string(runs) + " runs completed " +
             std::to_string(rounds) + " rounds";
    }
    return {};
  }

 private:
  std::unique_ptr<DeviceProbe> device_;
  const PathCase& path_;
  bool recording_;
  long runs_ = 0;
  std::uint64_t rounds_before_ = 0;
};

// Rounds as a host makes them: `devices` configured devices polled in turn,
// each writing its lines to standard output (a standard_output case), each
// round's answer the next of the reading cycle, and the clock a second
// further whenever every device has had its round. Every device first
// takes one round of every reading of the cycle, so that what a first alarm
// or report makes once is made before measuring.
class HostRoundWorkload final : public Workload {
 public:
  HostRoundWorkload(DeviceSetup setup, const PathCase& path, int devices)
      : clock_(kClockStart) {
    setup.lines = Lines::kStandardOutput;
    setup.clock = &clock_;
    for (const Reading& reading : ReadingCycle()) {
      rounds_.push_back(path.round_of(reading));
    }
    devices_.reserve(static_cast<std::size_t>(devices));
    for (int i = 0; i < devices; ++i)
      devices_.push_back(ConfiguredDevice(setup));
    for (std::size_t i = 0; i < rounds_.size() * devices_.size(); ++i) Run();
    for (const auto& device : devices_) {
      rounds_before_ += device->rounds_completed_.load();
    }
    runs_before_ = runs_;
  }
  void Run() override {
    if (next_ == 0) clock_.Pass(std::chrono::seconds(1));
    rounds_[(sweep_ + next_) % rounds_.size()](*devices_[next_]);
    ++runs_;
    if (++next_ == devices_.size()) {
      next_ = 0;
      ++sweep_;
    }
  }

  // Every run completed a round, and every device publishes the reading of
  // its latest answer.
  std::string Check() override {
    std::uint64_t rounds = 0;
    for (const auto& device : devices_) {
      rounds += device->rounds_completed_.load();
    }
    rounds -= rounds_before_;
    const auto runs = static_cast<std::uint64_t>(runs_ - runs_before_);
    if (rounds != runs) {
      return std::to_string(runs) + " runs completed " +
             std::to_string(rounds) + " rounds";
    }
    for (std::size_t i = 0; i < devices_.size(); ++i) {
      const std::size_t sweep = i < next_ ? sweep_ : sweep_ - 1;
      const Reading& sent = ReadingCycle()[(sweep + i) % rounds_.size()];
      const GeneralTempHumid_Data_t& data = devices_[i]->data_;
      if (data.temperature != sent.temperature ||
          data.humidity != sent.humidity) {
        return "device " + std::to_string(i) + " published " +
               std::to_string(data.temperature) + " °C, " +
               std::to_string(data.humidity) + " %RH, not " +
               std::to_string(sent.temperature) + " °C, " +
               std::to_string(sent.humidity) + " %RH";
      }
    }
    return {};
  }

 private:
  FakeSystemClock clock_;
  std::vector<Round> rounds_;
  std::vector<std::unique_ptr<DeviceProbe>> devices_;
  std::size_t next_ = 0;
  std::size_t sweep_ = 0;
  long runs_ = 0;
  long runs_before_ = 0;
  std::uint64_t rounds_before_ = 0;
};

// InitSetting on a fresh device that the host has set up.
class InitSettingWorkload final : public Workload {
 public:
  explicit InitSettingWorkload(const DeviceSetup& setup)
      : setup_(setup),
        settings_(
            Settings(setup.b_mode, setup.version, setup.threshold_entries)) {}

  void Prepare(long runs) override {
    devices_.clear();
    next_ = 0;
    for (long i = 0; i < runs; ++i) devices_.push_back(NewDevice(setup_));
  }

  void Run() override { devices_[next_++]->InitSetting(settings_); }

  std::string Check() override {
    for (std::size_t i = 0; i < next_; ++i) {
      if (devices_[i]->b_mode_ != setup_.b_mode) return "mode not set";
    }
    return {};
  }

 private:
  DeviceSetup setup_;
  Json::Value settings_;
  std::vector<std::unique_ptr<DeviceProbe>> devices_;
  std::size_t next_ = 0;
};

// The host's creation of a device: the constructor and Init.
class CreateWorkload final : public Workload {
 public:
  void Prepare(long runs) override {
    devices_.clear();
    devices_.reserve(static_cast<std::size_t>(runs));
  }

  void Run() override {
    devices_.push_back(std::make_unique<GeneralTempHumid>());
    devices_.back()->Init({}, kDataId, Json::Value());
  }

  std::string Check() override {
    for (const auto& device : devices_) {
      if (device->DataId() != kDataId) return "data id not set";
    }
    return {};
  }

 private:
  std::vector<std::unique_ptr<GeneralTempHumid>> devices_;
};

// A value query by name on a device with a fresh reading.
class GetValueWorkload final : public Workload {
 public:
  GetValueWorkload(const char* name, float expected)
      : device_(ConfiguredDevice({.b_mode = 0})),
        name_(name),
        expected_(expected) {
    PathNamed("v1").round(*device_);
  }

  void Run() override { last_ = device_->Get_Value(0, name_); }

  std::string Check() override {
    return last_ == expected_ ? std::string() : "wrong value for " + name_;
  }

 private:
  std::unique_ptr<DeviceProbe> device_;
  std::string name_;
  float expected_;
  float last_ = 0.0f;
};

// ---------------------------------------------------------------------------
// The case lists.

inline std::string HostSuffix(HostKind host) {
  return host == HostKind::kNull ? "" : "/recording";
}

// A completed round for every path under every mode.
inline std::vector<Case> RoundCases(HostKind host) {
  std::vector<Case> cases;
  for (const PathCase& path : Paths()) {
    for (const ModeCase& mode : Modes()) {
      const DeviceSetup setup{
          .b_mode = mode.b_mode, .version = path.version, .host = host};
      cases.push_back({std::string("round/") + path.name + "/" + mode.name +
                           HostSuffix(host),
                       false, [setup, &path] {
                         return std::make_unique<RoundWorkload>(setup, path);
                       }});
    }
  }
  return cases;
}

// Rounds as a host makes them, for every path under every mode: `host/`
// on one device, `many/` on `many_devices` devices in turn.
inline std::vector<Case> HostRoundCases(int many_devices) {
  std::vector<Case> cases;
  for (const char* kind : {"host", "many"}) {
    const int devices = std::string(kind) == "host" ? 1 : many_devices;
    for (const PathCase& path : Paths()) {
      for (const ModeCase& mode : Modes()) {
        const DeviceSetup setup{.b_mode = mode.b_mode, .version = path.version};
        cases.push_back(
            {std::string(kind) + "/" + path.name + "/" + mode.name, false,
             [setup, &path, devices] {
               return std::make_unique<HostRoundWorkload>(setup, path, devices);
             },
             true});
      }
    }
  }
  return cases;
}

// The round of an integer sensor in mode 1 with the default sink, standard
// output going to /dev/null: the cost of writing the lines.
inline Case StandardOutputRoundCase() {
  const DeviceSetup setup{
      .b_mode = 1, .version = 1, .lines = Lines::kStandardOutput};
  return {"round/v1/m1/stdout", false,
          [setup] {
            return std::make_unique<RoundWorkload>(setup, PathNamed("v1"));
          },
          true};
}

// InitSetting per mode, device creation and value queries.
inline std::vector<Case> OperationCases() {
  std::vector<Case> cases;
  for (const ModeCase& mode : Modes()) {
    const DeviceSetup setup{.b_mode = mode.b_mode};
    cases.push_back({std::string("init_setting/") + mode.name, true, [setup] {
                       return std::make_unique<InitSettingWorkload>(setup);
                     }});
  }
  cases.push_back(
      {"create", true, [] { return std::make_unique<CreateWorkload>(); }});
  cases.push_back({"get_value/value", false, [] {
                     return std::make_unique<GetValueWorkload>("value", 25.0f);
                   }});
  cases.push_back({"get_value/humid", false, [] {
                     return std::make_unique<GetValueWorkload>("humid", 45.5f);
                   }});
  return cases;
}

// Mode 1 with rule files of `row_counts` rows naming no snapshot value, and
// mode 5 with `entry_counts` threshold entries: the round and InitSetting.
inline std::vector<Case> GrowthCases(const std::vector<int>& row_counts,
                                     const std::vector<int>& entry_counts) {
  std::vector<Case> cases;
  for (const int rows : row_counts) {
    const DeviceSetup setup{.b_mode = 1, .data_id = RuleRowsDataId(rows)};
    const std::string n = std::to_string(rows);
    cases.push_back({"growth/rule_rows/" + n + "/round", false, [setup] {
                       return std::make_unique<RoundWorkload>(setup,
                                                              PathNamed("v1"));
                     }});
    cases.push_back({"growth/rule_rows/" + n + "/init_setting", true, [setup] {
                       return std::make_unique<InitSettingWorkload>(setup);
                     }});
  }
  for (const int entries : entry_counts) {
    const DeviceSetup setup{.b_mode = 5, .threshold_entries = entries};
    const std::string n = std::to_string(entries);
    cases.push_back(
        {"growth/threshold_entries/" + n + "/round", false, [setup] {
           return std::make_unique<RoundWorkload>(setup, PathNamed("v1"));
         }});
    cases.push_back(
        {"growth/threshold_entries/" + n + "/init_setting", true,
         [setup] { return std::make_unique<InitSettingWorkload>(setup); }});
  }
  return cases;
}

}  // namespace perf
