// One device on the bench: made by the plug-in's provider, its host tables
// filled from the config, every host call it makes traced and shown as the
// readings, alarms and change reports a user reads.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "host/smd_sp_device.h"
#include "host/stand_in/plugin_library.h"
#include "tools/sensor-bench/record/trace.h"
#include "tools/sensor-bench/shared/bench_config.h"
#include "tools/sensor-sim/emulator.h"

namespace bench {

// Where the bench writes: the report a user reads, and the trace.
struct Output {
  FILE* report;
  Trace& trace;
};

// Report lines that wait in the stream's buffer for the run loop, which
// writes them together a short while after the first (a run of thousands
// of devices makes one write for many lines, not one a line).
struct ReportFlush {
  bool waiting = false;
  std::chrono::steady_clock::time_point since{};
};

class BenchDevice {
 public:
  // Throws UsageError when the plug-in makes no serial-port device.
  BenchDevice(const standin::Providers& providers, const DeviceEntry& entry,
              Output output);
  ~BenchDevice();

  unsigned int id() const { return entry_.data_id; }
  const DeviceEntry& entry() const { return entry_; }
  SMDSPDevice& device() { return *device_; }
  HostPrivate& host() { return device_->host_private(); }

  // Fills the host tables and calls InitSetting. False, with one line
  // naming the device and the cause, when either throws.
  bool Initialise();
  // Calls one operation of the device and traces its result or its error;
  // false when it threw.
  bool Run(const std::string& op, const std::function<Json::Value()>& call);

  // The emulated sensor behind the port, whose readings show spikes.
  void SetEmulator(std::unique_ptr<sensor_sim::Emulator> emulator);
  sensor_sim::Emulator* emulator() { return emulator_.get(); }

  // One line of the report, stamped with the local time; written at once
  // unless `flush` is set (null again: at once).
  void Say(const std::string& text);
  // A line of the trace about a round (Trace::Event).
  void TraceEvent(const std::string& what,
                  const Json::Value& fields = Json::Value(Json::objectValue)) {
    output_.trace.Event(entry_.data_id, what, fields);
  }
  void FlushLater(ReportFlush* flush) { flush_ = flush; }

  unsigned int published() const { return published_; }

  // The temperature the sensor itself measured in its last answer, before
  // calibration, as the bus decoded it: a held spike shows it.
  void SetSensorTemperature(double temperature) {
    sensor_temperature_ = temperature;
  }

 private:
  void OnHostCall(const standin::HostCall& call);
  void ShowReading(const std::string& bytes);
  void ShowAlarm(const standin::HostCall& call);

  DeviceEntry entry_;
  Output output_;
  ReportFlush* flush_ = nullptr;
  std::unique_ptr<SMDSPDevice> device_;
  std::unique_ptr<sensor_sim::Emulator> emulator_;
  int version_;
  int mode_;
  unsigned int published_ = 0;
  std::optional<float> last_temperature_;
  std::optional<double> sensor_temperature_;
  float adjust_;  // the entry's calibration, as the spike filter sees it
  float ta_;
  float tb_;
  std::map<std::string, bool> raised_;  // alarm id + level -> raised
};

}  // namespace bench
