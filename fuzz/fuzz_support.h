// What the fuzz targets share: invariant checks that stop the run on the
// input at hand, and the tally of the records a device published and saved.
// Devices whose diagnostic lines no check reads are made Quiet(): the lines
// cost more than the code they describe.
#pragma once

#include <cstdio>
#include <string>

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
  const auto count = [&host](const char* name) {
    const auto found = host.call_counts.find(name);
    return found == host.call_counts.end() ? 0 : found->second;
  };
  return {count("SendSP"), count("SaveDeviceHistory")};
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

}  // namespace fuzz
