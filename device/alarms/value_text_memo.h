// The alarm texts of one device's readings, each written once: a round
// writes the same reading for several alarms, and readings change slowly
// from round to round, so the last few texts are kept with the value they
// were written from (compared bit for bit). Only texts of the classic
// locales are kept, and they are served only while those locales hold: a
// text under any other is written afresh each time.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

#include "device/alarms/value_text.h"

namespace value_text {

template <typename Form, std::size_t kSlots>
class Memo {
 public:
  // The text of `value`; a float's text fits the string's own buffer, so
  // the copy allocates nothing.
  std::string Of(float value) {
    if (!Form::Plain()) return Form::InLocale(value);
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    for (const Slot& slot : slots_) {
      if (slot.length != 0 && slot.bits == bits) {
        return std::string(slot.text, slot.length);
      }
    }
    std::string text = Form::Fast(value);
    Slot& slot = slots_[next_];
    next_ = static_cast<unsigned char>((next_ + 1) % slots_.size());
    slot.bits = bits;
    slot.length = static_cast<unsigned char>(
        text.size() < sizeof slot.text ? text.size() : 0);
    text.copy(slot.text, slot.length);
    return text;
  }

 private:
  // A text kept in place: the device holds a few of them beside its record.
  struct Slot {
    std::uint32_t bits = 0;
    unsigned char length = 0;  // 0: no text kept (a float's never is empty)
    char text[15];
  };
  std::array<Slot, kSlots> slots_{};
  unsigned char next_ = 0;
};

// The two readings and the limits of raised threshold rules beside them.
using ExactMemo = Memo<ExactForm, 4>;
// The two readings.
using ShortMemo = Memo<ShortForm, 2>;

}  // namespace value_text
