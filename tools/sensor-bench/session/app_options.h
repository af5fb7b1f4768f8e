// The app's own options, given before a command's name, which the session
// reads to load the plug-in where the site wants it, and the exit code of a
// device that failed.
#pragma once

#include <string>

namespace bench {

// A device failed or published nothing; 2 is a usage error
// (command_line::kExitUsage).
constexpr int kExitDeviceFailed = 1;

// The app's own options, before the command's name, which every command
// may read.
struct AppOptions {
  std::string plugin;  // the plug-in to load
  std::string site;    // the site folder; empty: the command's default
  std::string device_log = "/dev/null";  // the plug-in's own diagnostics
};

}  // namespace bench
