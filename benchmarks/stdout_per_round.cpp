// What a device writes to the host's standard output: the bytes of its
// settings step, once, and of each round, for every reporting mode on every
// acquisition path. The devices are those of the hardening scenarios (the
// stand-in host adds one rule evaluation per threshold check); the text is
// the one the plug-in writes, read from the device's sink instead of the
// process's standard output. Prints one row per mode and path.
#include <cstdio>
#include <string>

#include "tests/hardening/round_scenarios.h"
#include "tests/support/scratch_site_folder.h"

int main() {
  constexpr int kRounds = 100;
  scratch::EnterSiteFolder();
  scenarios::WriteRuleFile();
  std::printf("%-20s %-15s %9s %12s\n", "mode", "path", "settings",
              "bytes/round");
  for (const scenarios::Mode& mode : scenarios::Modes()) {
    for (const scenarios::Path& path : scenarios::Paths()) {
      auto device = scenarios::ConfiguredDevice(mode, path);
      const std::size_t settings = device->diagnostics.Take().size();
      for (int i = 0; i < kRounds; ++i) path.round(*device);
      const std::size_t rounds = device->diagnostics.Take().size();
      std::printf(
          "%-20s %-15s %9zu %12.1f\n",
          (mode.name + std::string(" (") + std::to_string(mode.b_mode) + ")")
              .c_str(),
          path.name, settings, static_cast<double>(rounds) / kRounds);
    }
  }
  return 0;
}
