/*
 * Keeps the per-name call counts, the call log and the injected faults through which a test
 * observes and steers the host.
 */
#include "host/stand_in/host_private.h"

#include <string>

// Returns the call's number, from 1; the name is copied into a string only on its first call.
int HostPrivate::Count(std::string_view name) {
  auto found = call_counts.find(name);
  if (found == call_counts.end()) {
    found = call_counts.emplace(std::string(name), 0).first;
  }
  return ++found->second;
}

// With recording off, a watcher still sees the call, but nothing is stored.
void HostPrivate::Keep(standin::HostCall call, bool watched) {
  if (record_calls) {
    calls.push_back(std::move(call));
    if (watched) on_call(calls.back());
  } else if (watched) {
    on_call(call);
  }
}

// Only an exact match throws: with 2 set for a name, calls 1 and 3 pass.
void HostPrivate::FailIfTold(std::string_view name, int count) const {
  if (fail_on_call.empty()) return;
  const auto fault = fail_on_call.find(name);
  if (fault != fail_on_call.end() && fault->second == count) {
    throw standin::InjectedFault("injected fault in " + std::string(name) +
                                 " call #" + std::to_string(count));
  }
}

void HostPrivate::Enter(const std::string& name, Json::Value args,
                        const std::string& bytes) {
  // The lambda moves `args` out, so it can yield them just once.
  Enter(
      name, [&args] { return std::move(args); }, bytes);
}

std::vector<standin::HostCall> HostPrivate::CallsNamed(
    const std::string& name) const {
  std::vector<standin::HostCall> out;
  for (const auto& call : calls) {
    if (call.name == name) out.push_back(call);
  }
  return out;
}

std::vector<std::string> HostPrivate::CallNames() const {
  std::vector<std::string> out;
  out.reserve(calls.size());
  for (const auto& call : calls) out.push_back(call.name);
  return out;
}

// Numbering restarts at 1, while fail_on_call stays set and applies to the new counts.
void HostPrivate::ClearCalls() {
  calls.clear();
  call_counts.clear();
}
