// The system time a test program answers through the C library's `time`,
// for the plug-in it loads. A program that links fixed_system_time.cpp
// defines `time` itself; built with its symbols exported, the loaded
// plug-in's reference to the C library's clock binds to that definition
// when, and only when, both name the same entry point: on a 32-bit target
// built for 64-bit time the declaration in <ctime> is the 64-bit one
// (`__time64`), and a plug-in still calling the 32-bit `time` would read
// the real clock instead. The local-time conversion stays the C library's.
#pragma once

#include <cstdint>

namespace fixed_system_time {

// `time` answers `epoch_seconds` until the next call of either function.
void Set(std::int64_t epoch_seconds);
// `time` answers the real clock again.
void Release();

}  // namespace fixed_system_time
