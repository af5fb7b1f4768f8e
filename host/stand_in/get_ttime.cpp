/*
 * Packs a local time into the 7-byte record form, first running the hooks that the calling thread
 * has set, which may throw instead.
 */
#include <string>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "host/packed_time.h"
#include "host/stand_in/get_ttime_hooks.h"
#include "host/stand_in/host_private.h"

namespace standin {
namespace {

thread_local GetTtimeHooks* current_hooks = nullptr;

}  // namespace

// Scopes nest like a stack, so they must end in reverse order on the thread that made them, and
// `hooks` must outlive its scope.
ScopedGetTtimeHooks::ScopedGetTtimeHooks(GetTtimeHooks& hooks)
    : previous_(current_hooks) {
  current_hooks = &hooks;
}

ScopedGetTtimeHooks::~ScopedGetTtimeHooks() { current_hooks = previous_; }

}  // namespace standin

PackedTime get_ttime(const boost::posix_time::ptime& time) {
  if (standin::GetTtimeHooks* hooks = standin::current_hooks) {
    // Counted before on_call runs; the local copy keeps this call's number even if on_call changes
    // the counter.
    const int call = ++hooks->calls;
    if (hooks->on_call) hooks->on_call();
    if (call == hooks->fail_on_call) {
      throw standin::InjectedFault("injected fault in get_ttime call #" +
                                   std::to_string(call));
    }
  }
  PackedTime packed{};
  // A special value such as not_a_date_time has no calendar fields, so it packs as all zeros.
  if (time.is_special()) return packed;
  const auto date = time.date();
  const auto clock = time.time_of_day();
  packed.year = static_cast<uint16_t>(date.year());
  packed.month = static_cast<uint8_t>(date.month());
  packed.day = static_cast<uint8_t>(date.day());
  packed.hour = static_cast<uint8_t>(clock.hours());
  packed.minute = static_cast<uint8_t>(clock.minutes());
  packed.second = static_cast<uint8_t>(clock.seconds());
  return packed;
}
