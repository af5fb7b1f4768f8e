// The latest value one thread publishes, for readers on any thread that take
// no lock: a sequence lock over the value's bytes. A reader gets a value that
// was published, whole, or nothing before the first publication; it never
// sees half of one value and half of the next, and on a 32-bit controller
// no 64-bit field of the value tears.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <thread>
#include <type_traits>

template <typename T>
class PublishedView {
  static_assert(std::is_trivially_copyable_v<T>, "published as its bytes");

 public:
  // One writer at a time: the device's rounds, which the host runs one after
  // the other.
  void Publish(const T& value) {
    std::array<std::uint32_t, kWords> words{};
    std::memcpy(words.data(), &value, sizeof(T));
    const std::uint32_t sequence = sequence_.load(std::memory_order_relaxed);
    // Odd while the words change. The release stores below keep this store
    // before them: a reader that sees any new word also sees the sequence
    // move on and reads again.
    sequence_.store(sequence + 1, std::memory_order_relaxed);
    for (std::size_t i = 0; i < kWords; ++i) {
      words_[i].store(words[i], std::memory_order_release);
    }
    // 0 stays "never published", even after the count wraps around.
    const std::uint32_t next = sequence + 2;
    sequence_.store(next == 0 ? 2 : next, std::memory_order_release);
  }

  // The latest value published; nothing before the first.
  std::optional<T> Latest() const {
    for (;;) {
      const std::uint32_t before = sequence_.load(std::memory_order_acquire);
      if (before == 0) return std::nullopt;
      if (before % 2 == 0) {
        std::array<std::uint32_t, kWords> words;
        for (std::size_t i = 0; i < kWords; ++i) {
          words[i] = words_[i].load(std::memory_order_acquire);
        }
        if (sequence_.load(std::memory_order_relaxed) == before) {
          T value;
          std::memcpy(static_cast<void*>(&value), words.data(), sizeof(T));
          return value;
        }
      }
      // A publication is under way: let its thread finish it.
      std::this_thread::yield();
    }
  }

 private:
  static constexpr std::size_t kWords =
      (sizeof(T) + sizeof(std::uint32_t) - 1) / sizeof(std::uint32_t);

  // Even between publications, odd during one; 0 until the first.
  std::atomic<std::uint32_t> sequence_{0};
  std::array<std::atomic<std::uint32_t>, kWords> words_{};
};
