// `sensor-bench report INPUT -o FILE`: a run's trace or capture drawn as an
// HTML page.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "tools/command_line.h"
#include "tools/sensor-bench/commands/command.h"
#include "tools/sensor-bench/output/capture.h"
#include "tools/sensor-bench/report/model.h"
#include "tools/sensor-bench/report/report.h"
#include "tools/sensor-bench/run/run_loop.h"
#include "tools/sensor-bench/session/session.h"

namespace bench {

namespace {

using command_line::WithDefault;

// A capture replayed through the plug-in's devices (made in the site folder,
// by default the config's), each line at its time: the trace lines the run
// wrote, dated by the capture's header. The report reads trace lines only;
// the command is where a capture becomes them.
int ReplayCaptureLines(const AppOptions& app, const std::string& config_path,
                       std::istream& capture, const BenchConfig& config,
                       const TraceLineSink& add, bool& dated) {
  double start = 0;
  std::optional<double> now;  // nothing before the capture's first line
  Session session(app, config, std::filesystem::path(config_path).parent_path(),
                  [&](const Json::Value& line) { add(line, now); });
  // Set up before the capture's first line: dated at its start.
  bool failed = false;
  std::vector<BenchDevice*> running = session.Initialise(failed);
  bool header = true;
  return ReplayCapture(
      capture, running, session.events(), [&](const CaptureRecord& line) {
        if (header && line.kind == CaptureRecord::Kind::kLine &&
            line.port.empty()) {
          header = false;
          if (const auto stamp = report::StampMs(line.event)) {
            start = *stamp;
            dated = true;
          }
          now = start;
          return;
        }
        header = false;
        now = start + static_cast<double>(line.t.count()) / 1000.0;
      });
}

class ReportSubcommand : public Command {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* report = app.add_subcommand(
        "report", "draw a run's trace or capture as an HTML page");
    report
        ->add_option("input", report_.input,
                     "a trace (run --trace) or a capture (run --capture)")
        ->required();
    report
        ->add_option("-o,--output", report_.output,
                     "the HTML file to write (no default: required)")
        ->required();
    WithDefault(report->add_option("--config", report_.config,
                                   "the run's config: needed for a capture, "
                                   "shown for a trace that records none"),
                "the one the trace records");
    WithDefault(report->add_option("--dygraphs", report_.dygraphs,
                                   "the charting library's script, its .css "
                                   "beside it (Debian's libjs-dygraphs)"));
    return report;
  }

  int Execute(const AppOptions& app,
              const volatile std::sig_atomic_t& /*stop*/) override {
    report_.input = Absolute(report_.input);
    report_.output = Absolute(report_.output);
    report_.config = Absolute(report_.config);
    report_.dygraphs = Absolute(report_.dygraphs);
    report_.version = GTH_VERSION;
    FILE* said = SeparateDeviceOutput(app.device_log);
    OutputHealth health;
    WatchDeviceLog(app.device_log, health);
    // What the report says of its page waits in the buffer for the one
    // write at its end, whose failure errno then names.
    std::setvbuf(said, nullptr, _IOFBF, 1 << 16);
    errno = 0;
    const int exit_code =
        Report(report_, said,
               [&](std::istream& capture, const BenchConfig& config,
                   const TraceLineSink& add, bool& dated) {
                 return ReplayCaptureLines(app, report_.config, capture, config,
                                           add, dated);
               });
    if (std::ferror(said) != 0) health.Failed(kStandardOutput, WriteError());
    return AfterOutput(health, exit_code);
  }

 private:
  ReportOptions report_;
};

}  // namespace

std::unique_ptr<Command> ReportCommand() {
  return std::make_unique<ReportSubcommand>();
}

}  // namespace bench
