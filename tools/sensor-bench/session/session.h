// What run, read, replay, check and report share: the devices of a config,
// made by the plug-in in the site folder, with the report a user reads kept
// apart from what the plug-in prints, and the trace.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "host/stand_in/plugin_library.h"
#include "tools/sensor-bench/output/console.h"
#include "tools/sensor-bench/output/run_event.h"
#include "tools/sensor-bench/output/trace.h"
#include "tools/sensor-bench/session/app_options.h"
#include "tools/sensor-bench/session/bench_device.h"
#include "tools/sensor-bench/shared/bench_config.h"

namespace bench {

// `path` made absolute against the working directory; empty and "-" as
// they are.
std::string Absolute(const std::string& path);

// The report goes to the bench's standard output; what the plug-in prints
// about itself goes to the device log (by default nowhere), so the two do
// not mix. Returns the stream of the report. Throws UsageError.
FILE* SeparateDeviceOutput(const std::string& device_log);

// The plug-in's standard output, when it goes to the device log file, is
// watched by `health`.
void WatchDeviceLog(const std::string& device_log, OutputHealth& health);

// A command's exit code once its output is written: `health`'s watched
// streams are written out; a write that failed is said on standard error
// and makes it 1 at least. A reader of the report that went away changes
// nothing.
int AfterOutput(OutputHealth& health, int exit_code);

class Session {
 public:
  // Opens the trace (none for an empty path), separates the plug-in's
  // output, enters the site folder (app.site, else `default_site`), loads
  // the plug-in and makes a device of each entry of `config`. Throws
  // UsageError.
  Session(const AppOptions& app, const BenchConfig& config,
          const std::filesystem::path& default_site,
          const std::string& trace_path);
  // The devices of a capture's replay into trace lines: their events go to
  // `lines` alone (the console is not the command's report), and the
  // plug-in's output stays where the command put it. Enters the site folder,
  // loads the plug-in and makes the devices as above. Throws UsageError.
  Session(const AppOptions& app, const BenchConfig& config,
          const std::filesystem::path& default_site,
          std::function<void(const Json::Value&)> lines);
  // The devices go before the plug-in; the report is flushed after them.
  ~Session();
  // Ends the command: the devices go, the report and the device log are
  // written out, and the first write that failed (the report's, the
  // trace's, the device log's, a run's CSV file or capture) is said. Returns
  // `exit_code`, or 1 at least when a write failed.
  int Finish(int exit_code);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  FILE* report() const { return report_; }
  // The devices' events, which the console and the trace take.
  EventStream& events() { return events_; }
  Console& console() { return console_; }
  std::vector<std::unique_ptr<BenchDevice>>& devices() { return devices_; }
  // Calls InitSetting on every device; the devices that took it. `failed`
  // is set when one did not.
  std::vector<BenchDevice*> Initialise(bool& failed);

 private:
  // Enters the site folder (app.site, else `default_site`), loads the
  // plug-in and makes a device of each entry of `config`.
  void MakeDevices(const AppOptions& app, const BenchConfig& config,
                   const std::filesystem::path& default_site);

  // First: the writers below record into its health.
  EventStream events_;
  Trace trace_;
  FILE* report_ = nullptr;
  Console console_{nullptr};
  std::unique_ptr<standin::PluginLibrary> library_;
  standin::Providers providers_;
  std::vector<std::unique_ptr<BenchDevice>> devices_;
};

}  // namespace bench
