// The values a device's "link" settings accept. The settings reader checks
// them and the bench tools' command lines take their line options from them,
// so a value the reader would refuse is refused where it is typed.
#pragma once

namespace standin {

// An integer link key and the range it accepts, both ends included.
struct LinkRange {
  const char* key;
  int min;
  int max;
};

inline constexpr LinkRange kBaudRange{"baud", 50, 4000000};
inline constexpr LinkRange kStopBitsRange{"stop_bits", 1, 2};
// The Modbus unicast addresses.
inline constexpr LinkRange kSlaveRange{"slave", 1, 247};
inline constexpr LinkRange kTimeoutRange{"timeout_ms", 1, 600000};

// The parities a line may have: none, even or odd.
inline constexpr char kParities[] = {'N', 'E', 'O'};

}  // namespace standin
