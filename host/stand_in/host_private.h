// The stand-in host's own per-device state: a log of every host operation a
// device calls, in order and with its arguments, and the knobs that tests and
// tools use to shape the host's answers (injected faults, batched rules).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <json/value.h>

#include "host/smd_vdevice.h"

namespace standin {

// One host operation as the device called it.
struct HostCall {
  std::string name;   // the operation, e.g. "SendSP"
  Json::Value args;   // its scalar arguments by name
  std::string bytes;  // the raw bytes it was handed, if any
};

// Thrown by an operation that was told to fail.
class InjectedFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace standin

struct HostPrivate {
  // Every host call of this device, oldest first.
  std::vector<standin::HostCall> calls;
  // How often each operation has been called.
  std::map<std::string, int> call_counts;
  // Operation name -> the call number (from 1) on which it throws.
  std::map<std::string, int> fail_on_call;
  // Entries each CheckThreshold and CheckThresholdBool call adds to
  // pending_rules_, so that the round's batch check has something to submit.
  int rules_per_check = 0;
  // What DoBatchCheckThreshold answers.
  bool batch_result = false;
  // Called with each call as it is logged (trace output of tools).
  std::function<void(const standin::HostCall&)> on_call;

  // Logs a call, then throws if this is the call it was told to fail on.
  void Enter(const std::string& name, Json::Value args = Json::objectValue,
             std::string bytes = {});
  // The calls named `name`, in order.
  std::vector<standin::HostCall> CallsNamed(const std::string& name) const;
  // The names of all calls, in order.
  std::vector<std::string> CallNames() const;
  void ClearCalls();
};
