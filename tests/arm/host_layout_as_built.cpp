/*
 * Collects the layout rows under this build's own time_t and off_t.
 */
#include "tests/arm/host_layout_rows.h"

std::vector<host_layout::Row> host_layout::AsBuilt() {
  return HostLayoutRows();
}
