#include "host/stand_in/host_private.h"

#include <string>

void HostPrivate::Enter(const std::string& name, Json::Value args,
                        std::string bytes) {
  Enter(standin::HostCall{name, std::move(args), std::move(bytes)});
}

void HostPrivate::Enter(standin::HostCall call) {
  const std::string name = call.name;
  const int count = ++call_counts[name];
  if (record_calls) {
    calls.push_back(std::move(call));
    if (on_call) on_call(calls.back());
  } else if (on_call) {
    on_call(call);
  }
  const auto fault = fail_on_call.find(name);
  if (fault != fail_on_call.end() && fault->second == count) {
    throw standin::InjectedFault("injected fault in " + name + " call #" +
                                 std::to_string(count));
  }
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

void HostPrivate::ClearCalls() {
  calls.clear();
  call_counts.clear();
}
