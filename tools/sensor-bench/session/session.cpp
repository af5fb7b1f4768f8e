/*
 * Sets up and ends a command's session around one plug-in. One constructor first splits the report
 * from the process's standard output, the other leaves the streams alone; both then use
 * MakeDevices, which changes the working directory before it loads the plug-in and builds the
 * devices. Teardown drops devices and providers while the library is still loaded.
 */
#include "tools/sensor-bench/session/session.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "tools/sensor-bench/shared/usage_error.h"

namespace bench {

namespace fs = std::filesystem;

std::string Absolute(const std::string& path) {
  // A relative path has to be resolved before a Session exists: MakeDevices changes the working
  // directory, and the same text would then name another file.
  return path.empty() || path == "-" ? path : fs::absolute(path).string();
}

FILE* SeparateDeviceOutput(const std::string& device_log) {
  // Text already buffered goes to the old target; left until after dup2 it would land in the
  // device log.
  std::fflush(stdout);
  if (device_log == "-") return stdout;
  errno = 0;
  const int log = ::open(device_log.c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (log < 0) {
    throw UsageError(WithReason("cannot write device log " + device_log));
  }
  // Duplicated before dup2 below, since descriptor 1 leads to the log from then on.
  FILE* report = ::fdopen(::dup(STDOUT_FILENO), "w");
  if (report == nullptr) {
    ::close(log);
    throw UsageError(WithReason("cannot keep the report"));
  }
  ::dup2(log, STDOUT_FILENO);
  ::close(log);
  return report;
}

void WatchDeviceLog(const std::string& device_log, OutputHealth& health) {
  if (device_log != "-") health.Watch(stdout, "device log " + device_log);
}

int AfterOutput(OutputHealth& health, int exit_code) {
  health.Flush();
  if (!health.failed()) return exit_code;
  std::fprintf(stderr, "sensor-bench: %s\n", health.failure().c_str());
  // An exit code of 2 stays 2, while 0 becomes 1.
  return std::max(exit_code, kExitDeviceFailed);
}

Session::Session(const AppOptions& app, const BenchConfig& config,
                 const fs::path& default_site, const std::string& trace_path)
    : trace_(trace_path, events_.health()) {
  report_ = SeparateDeviceOutput(app.device_log);
  WatchDeviceLog(app.device_log, events_.health());
  console_ = Console(report_, &events_.health());
  events_.Add(console_);
  events_.Add(trace_);
  MakeDevices(app, config, default_site);
}

Session::Session(const AppOptions& app, const BenchConfig& config,
                 const fs::path& default_site,
                 std::function<void(const Json::Value&)> lines)
    : trace_(std::move(lines)) {
  events_.Add(trace_);
  MakeDevices(app, config, default_site);
}

void Session::MakeDevices(const AppOptions& app, const BenchConfig& config,
                          const fs::path& default_site) {
  const std::string site = app.site.empty() ? default_site.string() : app.site;
  std::error_code error;
  fs::current_path(site, error);
  if (error) {
    throw UsageError("cannot enter site folder " + site + ": " +
                     error.message());
  }
  try {
    library_ = std::make_unique<standin::PluginLibrary>(app.plugin);
  } catch (const std::runtime_error& e) {
    throw UsageError(e.what());
  }
  providers_ = library_->GetProviders();
  for (const DeviceEntry& entry : config.devices) {
    devices_.push_back(std::make_unique<BenchDevice>(providers_, entry,
                                                     Output{events_, trace_}));
  }
}

Session::~Session() {
  devices_.clear();
  providers_.clear();
  // A replay's session has no report of its own (and a null stream would
  // flush every stream).
  if (report_ != nullptr) std::fflush(report_);
}

int Session::Finish(int exit_code) {
  // The devices end before the flush, so that what they write while closing is still written out
  // and checked.
  devices_.clear();
  providers_.clear();
  console_.Flush();
  return AfterOutput(events_.health(), exit_code);
}

// `failed` is only ever set to true, so the caller gives it its first value. The pointers stay
// owned by devices_ and dangle once Finish or the destructor clears it.
std::vector<BenchDevice*> Session::Initialise(bool& failed) {
  std::vector<BenchDevice*> running;
  for (auto& device : devices_) {
    if (device->Initialise()) {
      running.push_back(device.get());
    } else {
      failed = true;
    }
  }
  return running;
}

}  // namespace bench
