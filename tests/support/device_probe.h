// A GeneralTempHumid whose state the tests can see and set directly, and
// helpers to read what the stand-in host was handed.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "device/general_temp_humid.h"
#include "device/record_bytes.h"
#include "host/stand_in/host_private.h"
#include "tests/support/recording_sink.h"

// Its diagnostic lines go to `diagnostics`, for the test to read, or after
// Quiet() nowhere, for callers that run many rounds and read none of them.
class DeviceProbe : public GeneralTempHumid {
 public:
  DeviceProbe() { SetDiagnostics(diagnostics); }

  void Quiet() { SetDiagnostics(no_diagnostics_); }

  RecordingSink diagnostics;

  using GeneralTempHumid::a_;
  using GeneralTempHumid::adjust_;
  using GeneralTempHumid::b_;
  using GeneralTempHumid::signal_index_;
  using GeneralTempHumid::sim_;
  using GeneralTempHumid::spike_count_;
  using GeneralTempHumid::ta_;
  using GeneralTempHumid::tb_;
  using GeneralTempHumid::version_;
  using GeneralTempHumidBase::ai_rule_map_;
  using GeneralTempHumidBase::alarm_id_map_;
  using GeneralTempHumidBase::b_mode_;
  using GeneralTempHumidBase::data_;
  using GeneralTempHumidBase::data_mutex_;
  using GeneralTempHumidBase::json_data_;
  using GeneralTempHumidBase::json_time_;
  using GeneralTempHumidBase::low2_threshold_map_;
  using GeneralTempHumidBase::low_threshold_map_;
  using GeneralTempHumidBase::ReadCodedAlarms;
  using GeneralTempHumidBase::ReadRuleFile;
  using GeneralTempHumidBase::rounds_completed_;
  using GeneralTempHumidBase::signal_name_map_;
  using GeneralTempHumidBase::snapshot_round_;
  using GeneralTempHumidBase::ThresholdMapOf;
  using GeneralTempHumidBase::up2_threshold_map_;
  using GeneralTempHumidBase::up_threshold_map_;
  using SMDSPDevice::baud_rate_;
  using SMDSPDevice::rx_buf_;
  using SMDSPDevice::rx_len_;
  using SMDSPDevice::step_;
  using SMDVDevice::alarm_level_map_;
  using SMDVDevice::alarm_limit_map_;
  using SMDVDevice::ao_settings_;
  using SMDVDevice::data_ready_;
  using SMDVDevice::last_update_;
  using SMDVDevice::pending_rules_;
  using SMDVDevice::round_status_;
  using SMDVDevice::threshold_flag_;
  using SPModbus::reg_values_;
  using VDeviceInterface::data_id_;
  using VDeviceInterface::device_type_;

  HostPrivate& host() { return host_private(); }

 private:
  diagnostics::NullSink no_diagnostics_;
};

namespace probe {

// A record read back from the raw bytes the host was handed; a zero record
// when they are not a record's length.
inline GeneralTempHumid_Data_t RecordOf(const std::string& bytes) {
  return RecordFromBytes(bytes).value_or(GeneralTempHumid_Data_t{});
}

// The records published with SendSP, oldest first.
inline std::vector<GeneralTempHumid_Data_t> Published(const HostPrivate& host) {
  std::vector<GeneralTempHumid_Data_t> out;
  for (const auto& call : host.CallsNamed("SendSP")) {
    out.push_back(RecordOf(call.bytes));
  }
  return out;
}

// The raw bytes of a record.
inline std::string BytesOf(const GeneralTempHumid_Data_t& record) {
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// The names of the host calls, without the ones in `ignored`.
inline std::vector<std::string> CallNamesWithout(
    const HostPrivate& host, const std::vector<std::string>& ignored) {
  std::vector<std::string> out;
  for (const auto& name : host.CallNames()) {
    bool skip = false;
    for (const auto& i : ignored) skip = skip || name == i;
    if (!skip) out.push_back(name);
  }
  return out;
}

}  // namespace probe
