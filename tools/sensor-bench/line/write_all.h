// Writing a whole frame to a non-blocking line. A frame is small and the
// kernel's buffer holds many, so a buffer that stays full means the other
// end stopped taking bytes (a serial server that hangs with its connection
// open, a bridge that stopped reading its pseudo-terminal): waiting for it
// would stop every line of the run, so the wait for room is bounded and the
// line then fails, to be reopened as any failed line is.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace bench {

// How long a frame's write may wait, in all, for room on its line.
constexpr std::chrono::milliseconds kLongestWriteWait{1000};

// 0 when every byte went, else the errno of the failure: ETIMEDOUT when no
// room came within kLongestWriteWait. `socket`: send() without SIGPIPE.
int WriteAll(int fd, const uint8_t* data, size_t len, bool socket);

}  // namespace bench
