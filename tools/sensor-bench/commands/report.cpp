// `sensor-bench report INPUT -o FILE`: a run's trace or capture drawn as an
// HTML page.
#include <cerrno>
#include <cstdio>

#include "tools/command_line.h"
#include "tools/sensor-bench/commands/command.h"
#include "tools/sensor-bench/report/report.h"
#include "tools/sensor-bench/session/session.h"

namespace bench {

namespace {

using command_line::WithDefault;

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
    report_.plugin = app.plugin;
    report_.site = app.site;
    report_.version = GTH_VERSION;
    FILE* said = SeparateDeviceOutput(app.device_log);
    OutputHealth health;
    WatchDeviceLog(app.device_log, health);
    // What the report says of its page waits in the buffer for the one
    // write at its end, whose failure errno then names.
    std::setvbuf(said, nullptr, _IOFBF, 1 << 16);
    errno = 0;
    const int exit_code = Report(report_, said);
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
