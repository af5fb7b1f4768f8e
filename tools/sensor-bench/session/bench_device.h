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
#include "tools/sensor-bench/output/run_event.h"
#include "tools/sensor-bench/output/trace.h"
#include "tools/sensor-bench/shared/alarm_figures.h"
#include "tools/sensor-bench/shared/bench_config.h"
#include "tools/sensor-sim/emulator.h"

namespace bench {

// Where the bench writes: the run's events (the report a user reads among
// their sinks), and the trace, which also logs every call.
struct Output {
  EventStream& events;
  Trace& trace;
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

  // One line of the report about this device (an event for the console
  // alone).
  void Say(const std::string& text);
  // An event of this device, in its round.
  void Emit(RunEvent event);
  EventStream& events() { return output_.events; }

  unsigned int published() const { return published_; }

  // The temperature the sensor itself measured in its last answer, before
  // calibration, as the bus decoded it: a held spike shows it.
  void SetSensorTemperature(double temperature) {
    sensor_temperature_ = temperature;
  }
  // The round the bus is in, and the answer it received in it ("holding
  // 1..2: 6500 4550"), which the round's reading carries.
  void SetRound(int round) { round_ = round; }
  int round() const { return round_; }
  void SetAnswer(std::string registers) { answer_ = std::move(registers); }

 private:
  void OnHostCall(const standin::HostCall& call);
  void ShowReading(const std::string& bytes);
  void ShowAlarm(const standin::HostCall& call);

  DeviceEntry entry_;
  Output output_;
  int round_ = 0;
  std::string answer_;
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
  AlarmFigures alarm_figures_;          // what its alarms are decided on
};

}  // namespace bench
