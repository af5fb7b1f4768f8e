// What the fuzz targets share: invariant checks that stop the run on the
// input at hand, the tally of the records a device published and saved, a
// watch on those records that keeps the rest of the host's log off every
// round, and the devices of a target that every input starts afresh.
// Devices whose diagnostic lines no check reads are made Quiet(): the lines
// cost more than the code they describe.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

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

// The records a device hands the host, watched as the calls come. The host
// hands on these two operations alone, with their bytes and without their
// arguments, and only counts the others, so that a round costs what the
// device does rather than what a log of every call would. The watch must
// outlive the device's rounds.
class RecordWatch {
 public:
  // `keep_readings`: whether every published record is kept (readings()).
  explicit RecordWatch(HostPrivate& host, bool keep_readings = false)
      : keep_readings_(keep_readings) {
    host.record_calls = false;
    host.logged_only = {std::string(kPublish), std::string(kSave)};
    host.with_args = false;
    host.on_call = [this](const standin::HostCall& call) { Saw(call); };
  }
  RecordWatch(const RecordWatch&) = delete;
  RecordWatch& operator=(const RecordWatch&) = delete;

  const Tally& tally() const { return tally_; }

  // The record the last round published and saved: the device's own.
  void RequireLastRoundCarries(const GeneralTempHumid_Data_t& record) const {
    Require(tally_.published > 0, "a round has published a record");
    const std::string bytes = probe::BytesOf(record);
    Require(saved_ == bytes, "the saved record is the device's record");
    Require(published_ == bytes, "the published record is the saved one");
  }

  // What every published record carries apart from its time stamp, oldest
  // first (with keep_readings).
  const std::vector<std::string>& readings() const { return readings_; }

 private:
  static constexpr std::string_view kPublish = "SendSP";
  static constexpr std::string_view kSave = "SaveDeviceHistory";

  void Saw(const standin::HostCall& call) {
    if (call.name == kPublish) {
      ++tally_.published;
      published_ = call.bytes;
      if (keep_readings_) {
        readings_.push_back(call.bytes.substr(
            0, offsetof(GeneralTempHumid_Data_t, update_time)));
      }
    } else if (call.name == kSave) {
      ++tally_.saved;
      saved_ = call.bytes;
    }
  }

  bool keep_readings_;
  Tally tally_;
  std::string published_;  // the last published record
  std::string saved_;      // the last saved record
  std::vector<std::string> readings_;
};

// Puts a device back into the state a newly made one has, with the stand-in
// host's state of a new one too, in the same memory: every member, the
// host's and the plug-in's alike, as a new device has it, however the device
// grows. Its lines go to its recording sink, as a new one's do.
template <typename Device>
void ResetToNew(Device& device) {
  device.~Device();
  new (&device) Device;
}

// What a reused device does with its diagnostic lines.
enum class Lines { kDropped, kRecorded };

// One of the target's devices (`slot`: a target that compares two devices
// holds two), new for the input at hand and put back as new when the input
// is done: an input frees what it allocated, or libFuzzer would take the
// difference for a leak and look for one after every input. Made once and
// reset after each input, never before it: the reset is the costliest step
// of many inputs.
template <typename Device = DeviceProbe>
class ReusedDevice {
 public:
  explicit ReusedDevice(size_t slot = 0, Lines lines = Lines::kDropped)
      : device_(Shared(slot)) {
    if (lines == Lines::kDropped) device_.Quiet();
  }
  ~ReusedDevice() { ResetToNew(device_); }
  ReusedDevice(const ReusedDevice&) = delete;
  ReusedDevice& operator=(const ReusedDevice&) = delete;

  Device& device() { return device_; }

 private:
  static constexpr size_t kSlots = 2;

  static Device& Shared(size_t slot) {
    static const std::array<Device*, kSlots> shared = [] {
      std::array<Device*, kSlots> made{};
      for (Device*& device : made) device = new Device;
      return made;
    }();
    return *shared.at(slot);
  }

  Device& device_;
};

}  // namespace fuzz
