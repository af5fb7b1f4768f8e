// `sensor-bench replay CONFIG SCRIPT` or `--capture FILE`: drives the
// config's devices from a script of events, or from a run's capture.
#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <string>

#include "tools/command_line.h"
#include "tools/sensor-bench/commands/command.h"
#include "tools/sensor-bench/run/run_loop.h"
#include "tools/sensor-bench/run/script_replay.h"
#include "tools/sensor-bench/session/session.h"
#include "tools/sensor-bench/shared/bench_config.h"
#include "tools/sensor-bench/shared/usage_error.h"

namespace bench {

namespace {

using command_line::WithDefault;

// Drives the config's devices from a file instead of from live polling. Add binds the options to
// members; Execute loads the config, opens the one input and brings the devices up through a
// Session. A capture then goes to ReplayCapture, a script to Replay with the devices looked up by
// id. Both paths end in Finish, which is given the exit code gathered so far.
class ReplaySubcommand : public Command {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* replay =
        app.add_subcommand("replay", "drive the devices from a script");
    replay->add_option("config", config_, "the bench config")->required();
    // Not required(), since --capture can take its place; Execute checks that exactly one of the
    // two was given.
    replay->add_option("script", script_, "the script");
    WithDefault(replay->add_option("--capture", capture_,
                                   "a capture written by run --capture, "
                                   "instead of a script"),
                "none, the script");
    WithDefault(
        replay->add_option("--trace", trace_, "write the trace to FILE"),
        "no trace");
    return replay;
  }

  int Execute(const AppOptions& app,
              const volatile std::sig_atomic_t& /*stop*/) override {
    config_ = Absolute(config_);
    // An input that was left out has to stay empty here, as emptiness is what tells the two apart
    // below.
    script_ = Absolute(script_);
    capture_ = Absolute(capture_);
    trace_ = Absolute(trace_);
    const BenchConfig config = LoadConfig(config_);
    // True for both or neither: script_ "a.txt" with capture_ "" compares false with true, and the
    // replay goes on.
    if (script_.empty() == capture_.empty()) {
      throw UsageError("replay needs a SCRIPT or --capture FILE");
    }
    const std::string& file = capture_.empty() ? script_ : capture_;
    std::ifstream input;
    // Cleared so that an error left by an earlier call is not taken for this open's.
    errno = 0;
    input.open(file);
    if (!input) {
      throw UsageError(
          WithReason(std::string(capture_.empty() ? "cannot read script "
                                                  : "cannot read capture ") +
                     file));
    }
    Session session(app, config, std::filesystem::path(config_).parent_path(),
                    trace_);
    bool failed = false;
    std::vector<BenchDevice*> running = session.Initialise(failed);
    int exit_code = failed ? kExitDeviceFailed : 0;
    if (!capture_.empty()) {
      exit_code =
          std::max(exit_code, ReplayCapture(input, running, session.events(),
                                            nullptr, session.report()));
    } else {
      // A script has no times: its events are all at its start.
      EventStream& events = session.events();
      // StartRun comes first, and the time is read back from epoch(): a second look at the clock
      // would give a later one.
      events.StartRun(EventStream::Clock::now(), WallClock::now());
      events.SetNow(events.epoch());
      std::map<unsigned int, BenchDevice*> by_id;
      // Holds only the devices Initialise returned; of two with the same id, the later one stays.
      for (BenchDevice* device : running) by_id[device->id()] = device;
      Replay(input, by_id);
    }
    return session.Finish(exit_code);
  }

 private:
  std::string config_;
  std::string script_;
  std::string capture_;  // a run's capture instead of a script
  std::string trace_;
};

}  // namespace

std::unique_ptr<Command> ReplayCommand() {
  return std::make_unique<ReplaySubcommand>();
}

}  // namespace bench
