// The stand-in host's own per-device state: a log of every host operation a
// device calls, in order and with its arguments, and the knobs that tests and
// tools use to shape the host's answers (injected faults, batched rules).
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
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
  // CheckThreshold: the address its value was handed by reference at, which
  // a host may keep and read again until its batch check.
  const float* value_address = nullptr;
};

// Thrown by an operation that was told to fail.
class InjectedFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The arguments of a call that has none.
inline Json::Value NoArgs() { return Json::Value(Json::objectValue); }

// The name of an argument: a literal, which the arguments refer to instead
// of copying it, for every call that is logged or watched.
inline Json::StaticString Key(const char* literal) {
  return Json::StaticString(literal);
}

}  // namespace standin

struct HostPrivate {
  // Every host call of this device, oldest first.
  std::vector<standin::HostCall> calls;
  // How often each operation has been called.
  std::map<std::string, int, std::less<>> call_counts;
  // Operation name -> the call number (from 1) on which it throws.
  std::map<std::string, int, std::less<>> fail_on_call;
  // Entries each CheckThreshold and CheckThresholdBool call adds to
  // pending_rules_, so that the round's batch check has something to submit.
  int rules_per_check = 0;
  // What DoBatchCheckThreshold answers.
  bool batch_result = false;
  // The rules the last DoBatchCheckThreshold call was handed.
  std::vector<rule_value> batched;
  // Called with each call as it is logged (trace output of tools).
  std::function<void(const standin::HostCall&)> on_call;
  // Which calls, by name, on_call is handed (empty: every call). A call
  // that neither it nor the log wants is counted, and nothing is built.
  std::function<bool(std::string_view)> on_call_filter;
  // Whether calls are kept in `calls`. Counts, faults and on_call work either
  // way; long runs turn it off so that the log does not grow with every call.
  bool record_calls = true;
  // A null host: its operations do nothing of their own. They log, count,
  // watch and fail nothing, and read requests are neither framed nor sent,
  // so that a measurement sees the device's own cost alone.
  bool null_host = false;
  // When not empty, only calls of these names are logged and watched; the
  // others are counted and fail as told, with no arguments built. Fuzzers
  // that read only a round's records keep the rest of the log off its cost.
  std::set<std::string, std::less<>> logged_only;
  // Whether logged and watched calls carry their arguments; without them a
  // call holds its name and raw bytes alone, and nothing is built for it.
  bool with_args = true;

  // The device's Modbus-RTU link: its settings (the member "link" of the
  // device settings), the master's request in flight and its answer, and
  // where request frames go (the port; tests capture them). Without a port
  // writer, frames go to the device's SendData.
  standin::LinkSettings link;
  standin::RtuMaster modbus;
  std::function<void(const standin::rtu::Bytes&)> port_writer;
  // Called with each answer the master takes, before the device sees it
  // (the bench's raw view).
  std::function<void(const standin::RtuAnswer&)> on_answer;

  // Whether calls of this name are logged and watched at all.
  bool Logged(std::string_view name) const {
    return logged_only.empty() || logged_only.contains(name);
  }
  // Whether the watcher wants the call named `name`.
  bool Watches(std::string_view name) const {
    return on_call && (!on_call_filter || on_call_filter(name)) && Logged(name);
  }

  // Counts a call and, when a log or a watcher wants it, logs it with the
  // arguments `make_args()` builds and the raw bytes it was handed; then
  // throws if this is the call it was told to fail on. Nothing is built for
  // a call that nobody reads.
  // `value_address`: where the value a threshold check was handed lives.
  template <typename MakeArgs>
  requires std::invocable<MakeArgs&>
  void Enter(std::string_view name, MakeArgs&& make_args,
             std::string_view bytes = {},
             const float* value_address = nullptr) {
    if (null_host) return;
    const int count = Count(name);
    const bool watched = Watches(name);
    if ((record_calls && Logged(name)) || watched) {
      Keep({std::string(name), with_args ? make_args() : Json::Value(),
            std::string(bytes), value_address},
           watched);
    }
    FailIfTold(name, count);
  }
  // A call without arguments.
  void Enter(std::string_view name) { Enter(name, standin::NoArgs); }
  // A call whose arguments the caller has built already.
  void Enter(const std::string& name, Json::Value args,
             const std::string& bytes = {});

  // The calls named `name`, in order.
  std::vector<standin::HostCall> CallsNamed(const std::string& name) const;
  // The names of all calls, in order.
  std::vector<std::string> CallNames() const;
  void ClearCalls();

 private:
  // The call's number, from 1, among the calls of its name.
  int Count(std::string_view name);
  // Hands a call to the log and, when `watched`, the watcher.
  void Keep(standin::HostCall call, bool watched);
  // Throws when call number `count` of `name` was told to fail.
  void FailIfTold(std::string_view name, int count) const;
};
