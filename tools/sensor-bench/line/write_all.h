// Writing to a non-blocking line. The run writes through a line's
// RequestQueue, which gives the kernel what it takes at once (WriteNow) and
// the rest when the line is writable, never waiting. A caller without a run
// loop (scan's probes, a single read) writes a whole frame (WriteAll): a
// frame is small and the kernel's buffer holds many, so a buffer that stays
// full means the other end stopped taking bytes (a serial server that hangs
// with its connection open, a bridge that stopped reading its
// pseudo-terminal), and the wait for room is bounded.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace bench {

// How long a frame's write may wait, in all, for room on its line; on the
// run's lines, the least time a line may take none of its waiting bytes.
constexpr std::chrono::milliseconds kLongestWriteWait{1000};

// What the kernel takes now, in `taken` (0: no room for now); 0 or the
// errno of the failure. `socket`: send() without SIGPIPE.
int WriteNow(int fd, const uint8_t* data, size_t len, bool socket,
             size_t& taken);

// 0 when every byte went, else the errno of the failure: ETIMEDOUT when no
// room came within kLongestWriteWait.
int WriteAll(int fd, const uint8_t* data, size_t len, bool socket);

}  // namespace bench
