// A subcommand of sensor-bench: its options, their registration with CLI11
// and its entry. main.cpp adds each command to the app and runs the one the
// command line names.
#pragma once

#include <csignal>
#include <memory>

#include <CLI/CLI.hpp>

#include "tools/sensor-bench/session/app_options.h"

namespace bench {

class Command {
 public:
  virtual ~Command() = default;
  // Adds the subcommand and its options to `app`, bound to this command.
  virtual CLI::App* Add(CLI::App& app) = 0;
  // Runs the command once the command line is parsed; the paths of `app`
  // are absolute. `stop` becomes non-zero on Ctrl-C. Returns the exit code;
  // throws UsageError for what the user can fix, any other exception for a
  // device that failed.
  virtual int Execute(const AppOptions& app,
                      const volatile std::sig_atomic_t& stop) = 0;
};

// The commands, each in its file of this folder, in the order --help lists
// them.
std::unique_ptr<Command> RunCommand();
std::unique_ptr<Command> ReplayCommand();
std::unique_ptr<Command> ReadCommand();
std::unique_ptr<Command> ScanCommand();
std::unique_ptr<Command> CheckCommand();
std::unique_ptr<Command> ReportCommand();

}  // namespace bench
