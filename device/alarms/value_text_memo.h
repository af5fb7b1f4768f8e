// The alarm texts of one device's readings, each written once: a round
// writes the same reading for several alarms, and readings change slowly
// from round to round, so the last few texts are kept with the value they
// were written from (compared bit for bit).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

#include "device/alarms/value_text.h"

namespace value_text {

template <std::string (*Write)(float)>
class Memo {
 public:
  // The text of `value`; a float's text fits the string's own buffer, so
  // the copy allocates nothing.
  std::string Of(float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    for (const Slot& slot : slots_) {
      if (slot.used && slot.bits == bits) return slot.text;
    }
    Slot& slot = slots_[next_];
    next_ = (next_ + 1) % slots_.size();
    slot = {true, bits, Write(value)};
    return slot.text;
  }

 private:
  struct Slot {
    bool used = false;
    std::uint32_t bits = 0;
    std::string text;
  };
  // The two readings and the limits a round writes beside them.
  std::array<Slot, 4> slots_;
  std::size_t next_ = 0;
};

using ExactMemo = Memo<Exact>;
using ShortMemo = Memo<Short>;

}  // namespace value_text
