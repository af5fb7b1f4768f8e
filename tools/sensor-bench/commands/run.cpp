// `sensor-bench run CONFIG`: polls the config's devices over their lines.
#include <algorithm>
#include <string>

#include "tools/command_line.h"
#include "tools/sensor-bench/commands/command.h"
#include "tools/sensor-bench/run/run_loop.h"
#include "tools/sensor-bench/session/session.h"
#include "tools/sensor-bench/shared/bench_config.h"
#include "tools/sensor-bench/shared/usage_error.h"

namespace bench {

namespace {

using command_line::Real;
using command_line::Whole;
using command_line::WithDefault;

// Polls the config's devices until the rounds are done or `stop` is set. CLI11 writes the parsed
// values into the members, the polling options straight into run_, which RunDevices later takes
// whole. Execute makes the paths absolute, loads and vets the config, and only then creates the
// Session whose devices, events and console the loop works with. The session's Finish has the last
// word on the exit code.
class RunSubcommand : public Command {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* run = app.add_subcommand("run", "poll the devices of CONFIG");
    run->add_option("config", config_, "the bench config")->required();
    // 0 is a valid count and means no limit, so the range starts there; such a run ends through
    // the stop flag.
    WithDefault(run->add_option("--rounds", run_.rounds,
                                "polls per device, 0: until Ctrl-C"))
        ->check(Whole(0, 1000000));
    WithDefault(
        run->add_option("--interval", run_.interval, "seconds between polls"))
        ->check(Real(0.0, kLongestInterval));
    WithDefault(run->add_option("--trace", trace_, "write the trace to FILE"),
                "no trace");
    WithDefault(run->add_flag("--raw", run_.raw,
                              "show each answer's registers (version 8: its "
                              "text)"),
                "off");
    WithDefault(run->add_option("--capture", run_.capture,
                                "write every byte sent and received to FILE, "
                                "for replay"),
                "no capture");
    WithDefault(run->add_option("--csv", run_.csv,
                                "write a row per event to FILE (time, device, "
                                "temperature, humidity, registers, event)"),
                "no CSV");
    return run;
  }

  int Execute(const AppOptions& app,
              const volatile std::sig_atomic_t& stop) override {
    config_ = Absolute(config_);
    trace_ = Absolute(trace_);
    // These two travel inside run_, so they must be absolute before RunDevices gets it; trace_
    // goes to the Session instead.
    run_.csv = Absolute(run_.csv);
    run_.capture = Absolute(run_.capture);
    const BenchConfig config = LoadConfig(config_);
    // A version left to a guess would be read wrong in silence.
    if (const std::string refusal = UnsettledRefusal(config);
        !refusal.empty()) {
      throw UsageError(refusal);
    }
    // Takes the config's folder, which the absolute path supplies: a bare "bench.json" would have
    // an empty parent path.
    Session session(app, config, std::filesystem::path(config_).parent_path(),
                    trace_);
    bool failed = false;
    // A device that fails here does not end the run: the ones returned are still polled, and
    // `failed` is kept for the exit code.
    std::vector<BenchDevice*> running = session.Initialise(failed);
    const int exit_code = failed ? kExitDeviceFailed : 0;
    // The larger code wins, so a clean loop cannot hide a failed start.
    return session.Finish(std::max(
        exit_code,
        RunDevices(running, run_, session.events(), session.console(), stop)));
  }

 private:
  std::string config_;
  std::string trace_;
  RunOptions run_;
};

}  // namespace

std::unique_ptr<Command> RunCommand() {
  return std::make_unique<RunSubcommand>();
}

}  // namespace bench
