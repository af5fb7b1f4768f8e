/*
 * Shortens lists for messages. The number overload turns its items into text for the string one,
 * which alone applies the limit, and AlsoDevices hands on the devices left after those already
 * named.
 */
#include "tools/sensor-bench/shared/first_few.h"

#include <cstddef>
#include <cstdio>

namespace bench {

std::string FirstFew(const std::vector<std::string>& items,
                     const char* separator) {
  std::string text;
  for (std::size_t i = 0; i < items.size() && i < kItemsNamed; ++i) {
    if (i > 0) text += separator;
    text += items[i];
  }
  // Twelve items give ten and " and 2 more"; exactly ten get no tail.
  if (items.size() > kItemsNamed) {
    char more[48];
    std::snprintf(more, sizeof more, " and %zu more",
                  items.size() - kItemsNamed);
    text += more;
  }
  return text;
}

std::string FirstFew(const std::vector<unsigned int>& numbers,
                     const char* separator) {
  std::vector<std::string> items;
  items.reserve(numbers.size());
  for (const unsigned int n : numbers) items.push_back(std::to_string(n));
  return FirstFew(items, separator);
}

std::string AlsoDevices(const std::vector<unsigned int>& devs, size_t named) {
  // This also keeps `from` below within the vector.
  if (devs.size() <= named) return "";
  const auto from = devs.begin() + static_cast<std::ptrdiff_t>(named);
  // The count covers the named devices too, the list does not.
  return " (" + std::to_string(devs.size()) + " devices: also dev " +
         FirstFew(std::vector<unsigned int>(from, devs.end())) + ")";
}

}  // namespace bench
