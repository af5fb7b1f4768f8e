// sensor-bench: runs the plug-in against real or emulated sensors, replays
// captures, checks settings and draws a run as a report page, driving the
// devices exactly as the controller's host would. This file builds the
// command line from the commands (commands/) and runs the one it names.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/command_line.h"
#include "tools/open_file_limit.h"
#include "tools/sensor-bench/commands/command.h"
#include "tools/sensor-bench/commands/plugin_path.h"
#include "tools/sensor-bench/output/output_health.h"
#include "tools/sensor-bench/session/session.h"
#include "tools/sensor-bench/shared/terminal_text.h"
#include "tools/sensor-bench/shared/usage_error.h"

namespace {

using command_line::kExitUsage;
using command_line::WithDefault;

volatile std::sig_atomic_t g_stop = 0;

void OnStop(int) { g_stop = 1; }

// Descriptors 0 to 2 that the bench was started without get /dev/null, so
// that no file it opens becomes one of them (the trace would take the
// plug-in's output). Returns whether standard output was one: the report
// cannot be written.
bool StandardOutputClosed() {
  bool closed = false;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    closed = closed || fd == STDOUT_FILENO;
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
  return closed;
}

// The commands' names as the messages list them: "run, replay or read".
std::string Listed(const std::vector<std::string>& names) {
  std::string listed;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) listed += i + 1 == names.size() ? " or " : ", ";
    listed += names[i];
  }
  return listed;
}

// The first word that is neither an option nor an option's value, when it
// names no command; empty when it does or there is none.
std::string UnknownCommand(CLI::App& app,
                           const std::vector<std::string>& commands, int argc,
                           char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "--") return "";
    if (word.size() > 1 && word[0] == '-') {
      const CLI::Option* option = app.get_option_no_throw(word);
      if (option != nullptr && option->get_type_size() != 0) ++i;
      continue;
    }
    for (const std::string& command : commands) {
      if (word == command) return "";
    }
    return word;
  }
  return "";
}

void AddGlobalOptions(CLI::App& app, bench::AppOptions& options) {
  app.require_subcommand(1);
  app.fallthrough();
  app.set_version_flag("--version", "sensor-bench " GTH_VERSION,
                       "print the program's version and exit");
  options.plugin = bench::DefaultPluginPath();
  // The path itself after the option, as CLI11 shows a default.
  WithDefault(app.add_option("--plugin", options.plugin, "the plug-in to load")
                  ->capture_default_str(),
              "the one beside this program");
  WithDefault(app.add_option("--site", options.site,
                             "site folder, the working directory where rule "
                             "files are looked up"),
              "the config's folder");
  WithDefault(app.add_option("--device-log", options.device_log,
                             "where the plug-in's own diagnostics go ('-': "
                             "stdout)"));
}

// The commands, each registered with the app under the name it gives.
class Commands {
 public:
  explicit Commands(CLI::App& app) {
    for (std::unique_ptr<bench::Command>& command : made_) {
      const CLI::App* subcommand = command->Add(app);
      added_.emplace_back(subcommand, command.get());
      names_.push_back(subcommand->get_name());
    }
  }
  const std::vector<std::string>& names() const { return names_; }
  bench::Command& Of(const CLI::App* chosen) const {
    for (const auto& [subcommand, command] : added_) {
      if (subcommand == chosen) return *command;
    }
    return *added_.front().second;
  }

 private:
  std::unique_ptr<bench::Command> made_[6] = {
      bench::RunCommand(),  bench::ReplayCommand(), bench::ReadCommand(),
      bench::ScanCommand(), bench::CheckCommand(),  bench::ReportCommand()};
  std::vector<std::pair<const CLI::App*, bench::Command*>> added_;
  std::vector<std::string> names_;
};

// Parses the command line; the exit code when it is a usage error or asked
// for help or the version, nothing when a command is to run.
std::optional<int> Parse(CLI::App& app, const Commands& commands, int argc,
                         char** argv) {
  const std::string listed = Listed(commands.names());
  const std::string unknown = UnknownCommand(app, commands.names(), argc, argv);
  if (!unknown.empty()) {
    std::cerr << "sensor-bench: unknown command '" << unknown << "' (" << listed
              << ")\n";
    return kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    if (app.get_subcommands().empty()) {
      std::cerr << "sensor-bench: a command is required (" << listed
                << ")\nRun with --help for more information.\n";
      return kExitUsage;
    }
    std::cerr << "sensor-bench: " << e.what()
              << "\nRun with --help for more information.\n";
    return kExitUsage;
  }
  return std::nullopt;
}

void CatchSignals() {
  struct sigaction stop {};
  stop.sa_handler = OnStop;
  ::sigaction(SIGINT, &stop, nullptr);
  ::sigaction(SIGTERM, &stop, nullptr);
  // A reader that goes away (`run ... | head`) is a failed write the
  // commands see, and the run ends with its files complete.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

int Execute(bench::Command& command, const bench::AppOptions& options) {
  try {
    return command.Execute(options, g_stop);
  } catch (const bench::UsageError& e) {
    std::cerr << "sensor-bench: " << bench::LinesForTerminal(e.what()) << "\n";
    return kExitUsage;
  } catch (const std::exception& e) {
    std::cerr << "sensor-bench: " << bench::LinesForTerminal(e.what()) << "\n";
    return bench::kExitDeviceFailed;
  }
}

}  // namespace

// Outside its try blocks only the options are set up, which throws only for
// a mistake in the commands' registration.
// NOLINTNEXTLINE(bugprone-exception-escape)
int main(int argc, char** argv) {
  const bool no_standard_output = StandardOutputClosed();
  open_file_limit::Raise();
  CLI::App app{
      "Runs the temperature and humidity plug-in against real or "
      "emulated sensors, replays captures, checks settings, "
      "draws reports"};
  bench::AppOptions options;
  AddGlobalOptions(app, options);
  const Commands commands(app);
  if (const std::optional<int> exit_code = Parse(app, commands, argc, argv)) {
    return *exit_code;
  }
  options.plugin = bench::Absolute(options.plugin);
  options.device_log = bench::Absolute(options.device_log);
  if (!options.site.empty()) options.site = bench::Absolute(options.site);

  CatchSignals();
  if (no_standard_output) {
    std::cerr << "sensor-bench: cannot write " << bench::kStandardOutput << ": "
              << std::error_code(EBADF, std::generic_category()).message()
              << "\n";
    return bench::kExitDeviceFailed;
  }
  return Execute(commands.Of(app.get_subcommands().front()), options);
}
