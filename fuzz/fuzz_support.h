// What the fuzz targets share: invariant checks that stop the run on the
// input at hand, the tally of the records a device published and saved, and
// one device per target that every input starts afresh. Devices whose
// diagnostic lines no check reads are made Quiet(): the lines cost more than
// the code they describe.
#pragma once

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include <json/value.h>
#include <boost/date_time/posix_time/ptime.hpp>

#include "tests/support/device_probe.h"

namespace fuzz {

// A violated invariant is a finding like a crash: libFuzzer keeps the input.
inline void Require(bool holds, const char* invariant) {
  if (holds) return;
  std::fprintf(stderr, "invariant violated: %s\n", invariant);
  __builtin_trap();
}

// How many records a device has published and saved so far.
struct Tally {
  int published = 0;
  int saved = 0;
};

inline Tally TallyOf(const HostPrivate& host) {
  // Made once: the names are looked up after every step of every input.
  static const std::string kPublish = "SendSP";
  static const std::string kSave = "SaveDeviceHistory";
  const auto count = [&host](const std::string& name) {
    const auto found = host.call_counts.find(name);
    return found == host.call_counts.end() ? 0 : found->second;
  };
  return {count(kPublish), count(kSave)};
}

// The rounds completed between two tallies. Every round publishes exactly
// one record and saves exactly one.
inline int RoundsBetween(const Tally& before, const Tally& after) {
  const int published = after.published - before.published;
  Require(published == after.saved - before.saved,
          "every round publishes one record and saves one");
  return published;
}

// The record a round published and saved last: the device's own record.
inline void RequireLastRoundCarries(const HostPrivate& host,
                                    const GeneralTempHumid_Data_t& record) {
  const std::string bytes = probe::BytesOf(record);
  const auto& calls = host.calls;
  for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
    if (call->name == "SaveDeviceHistory") {
      Require(call->bytes == bytes, "the saved record is the device's record");
    }
    if (call->name == "SendSP") {
      Require(call->bytes == bytes, "the published record is the saved one");
      return;
    }
  }
  Require(false, "a round has published a record");
}

// Puts a device back into the state a newly made one has, with the stand-in
// host's state of a new one too, in the same memory.
inline void ResetToNew(DeviceProbe& device) {
  // A new device in the same place: every member, the host's and the
  // plug-in's alike, as a new device has it, however the device grows.
  device.~DeviceProbe();
  new (&device) DeviceProbe;
  device.Quiet();
}

// The target's one device, quiet, as new for the input at hand and put back
// as new when the input is done: an input frees what it allocated, or
// libFuzzer would take the difference for a leak and look for one after
// every input.
class ReusedDevice {
 public:
  ReusedDevice() { ResetToNew(device()); }
  ~ReusedDevice() { ResetToNew(device()); }
  ReusedDevice(const ReusedDevice&) = delete;
  ReusedDevice& operator=(const ReusedDevice&) = delete;

  DeviceProbe& device() {
    static DeviceProbe* const shared = [] {
      auto* made = new DeviceProbe;
      made->Quiet();
      return made;
    }();
    return *shared;
  }
};

}  // namespace fuzz
