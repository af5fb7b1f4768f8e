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
#include "host/stand_in/link_settings.h"
#include "host/stand_in/rtu_master.h"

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
  // The rules the last DoBatchCheckThreshold call was handed.
  std::vector<rule_value> batched;
  // Called with each call as it is logged (trace output of tools).
  std::function<void(const standin::HostCall&)> on_call;
  // Whether calls are kept in `calls`. Counts, faults and on_call work either
  // way; long runs turn it off so that the log does not grow with every call.
  bool record_calls = true;

  // The device's Modbus-RTU link: its settings (the member "link" of the
  // device settings), the master's request in flight and its answer, and
  // where request frames go (the port; tests capture them). Without a port
  // writer, frames go to the device's SendData.
  standin::LinkSettings link;
  standin::RtuMaster modbus;
  std::function<void(const standin::rtu::Bytes&)> port_writer;

  // Logs a call, then throws if this is the call it was told to fail on.
  void Enter(const std::string& name, Json::Value args = Json::objectValue,
             std::string bytes = {});
  // The calls named `name`, in order.
  std::vector<standin::HostCall> CallsNamed(const std::string& name) const;
  // The names of all calls, in order.
  std::vector<std::string> CallNames() const;
  void ClearCalls();
};
