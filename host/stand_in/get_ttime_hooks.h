// What the stand-in's get_ttime does besides packing a time, for the calls
// made on one thread: get_ttime belongs to no device, so its watcher and its
// injected fault are the calling thread's, set for the length of a scope.
#pragma once

#include <functional>

namespace standin {

struct GetTtimeHooks {
  // Called first on every call, as a host that logs its calls would.
  std::function<void()> on_call;
  // The call (from 1, counted while the hooks are set) that throws
  // InjectedFault instead of packing; 0 for none.
  int fail_on_call = 0;
  // The calls made while the hooks are set.
  int calls = 0;
};

// Sets `hooks` for the calls this thread makes while the scope lives; the
// hooks set before come back when it ends.
class ScopedGetTtimeHooks {
 public:
  explicit ScopedGetTtimeHooks(GetTtimeHooks& hooks);
  ~ScopedGetTtimeHooks();
  ScopedGetTtimeHooks(const ScopedGetTtimeHooks&) = delete;
  ScopedGetTtimeHooks& operator=(const ScopedGetTtimeHooks&) = delete;

 private:
  GetTtimeHooks* previous_;
};

}  // namespace standin
