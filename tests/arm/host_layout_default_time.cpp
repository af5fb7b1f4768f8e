// Built with _TIME_BITS and _FILE_OFFSET_BITS undefined (tests/arm/
// CMakeLists.txt): the C library's default time_t and off_t.
#include <sys/types.h>

#include <ctime>

#include "tests/arm/host_layout_rows.h"

std::vector<host_layout::Row> host_layout::WithDefaultTimeAndOffsets() {
  return HostLayoutRows();
}

std::size_t host_layout::DefaultTimeSize() { return sizeof(std::time_t); }
std::size_t host_layout::DefaultOffsetSize() { return sizeof(off_t); }
