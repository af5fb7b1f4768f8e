// `sensor-bench scan PORT`: which sensors answer on a line, at which line
// settings and register versions, and with --write-config the bench config
// of what it found.
#include <cstdio>
#include <limits>
#include <string>

#include "host/stand_in/link_ranges.h"
#include "tools/command_line.h"
#include "tools/line_options.h"
#include "tools/sensor-bench/commands/command.h"
#include "tools/sensor-bench/scan/scan.h"
#include "tools/sensor-bench/scan/scan_identify.h"

namespace bench {

namespace {

using command_line::Parity;
using command_line::Real;
using command_line::Whole;
using command_line::WithDefault;
using command_line::Within;

// Turns the command line into one ScanOptions and hands it to Scan, which writes its findings to
// stdout. Unlike run and replay it needs no config and creates no Session. Most options are stored
// in scan_ directly; the slave range, the first data id and the room's reference go through
// members of their own, because Execute must first parse them or see whether they were given at
// all.
class ScanSubcommand : public Command {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* scan = app.add_subcommand(
        "scan", "find the sensors on a line and their versions");
    scan->add_option("port", scan_.port, "serial port of the line")->required();
    WithDefault(scan->add_option("--slaves", slaves_,
                                 "addresses to probe, FIRST-LAST"));
    // The delimiter splits "9600,19200" into two values, each checked against the range. The
    // default is a literal text, so it has to be kept in step with what scan_.bauds starts with.
    WithDefault(
        scan->add_option("--bauds", scan_.bauds, "baud rates to try, in order"),
        "9600,19200,4800,38400,115200")
        ->delimiter(',')
        ->check(Within(standin::kBaudRange));
    WithDefault(scan->add_option("--parity", scan_.parities, "parities to try"),
                "N")
        ->delimiter(',')
        ->check(Parity());
    // The lower bound is the one all links share, the upper one the scan's own.
    WithDefault(scan->add_option("--timeout-ms", scan_.timeout_ms,
                                 "answer timeout of each probe"))
        ->check(Whole(standin::kTimeoutRange.min, kLongestProbeMs));
    AddConfigOptions(*scan);
    return scan;
  }

  int Execute(const AppOptions& /*app*/,
              const volatile std::sig_atomic_t& stop) override {
    // The range is plain text until here: Add attaches no check to --slaves.
    ReadSlaveRange(slaves_, scan_);
    // Asks whether the option was given, not for its value: 0 is a valid id, so it cannot stand
    // for "none". Without the option scan_.first_data_id stays as it was.
    if (first_data_id_->count() > 0) scan_.first_data_id = first_data_id_value_;
    // Testing the temperature alone is enough, since each of the two options needs the other.
    if (room_temperature_->count() > 0) {
      scan_.reference = scan_settle::Reference{temperature_, humidity_};
    }
    return Scan(scan_, stdout, stop);
  }

 private:
  // What the entries get, and the reference that settles look-alikes.
  void AddConfigOptions(CLI::App& scan) {
    scan.add_option("--write-config", scan_.write_config,
                    "bench config to write, or extend, with the sensors "
                    "found (default: none, the entries are printed)");
    first_data_id_ =
        scan.add_option("--first-data-id", first_data_id_value_,
                        "data id of the first new sensor (default: after the "
                        "highest in the config, else 1)")
            ->check(Whole(0, std::numeric_limits<unsigned int>::max()));
    WithDefault(scan.add_option("--mode", scan_.mode,
                                "reporting mode (b_mode) of the entries"))
        ->check(Whole(0, std::numeric_limits<int>::max()));
    room_temperature_ =
        scan.add_option("--room-temperature", temperature_,
                        "the room's temperature by a reference instrument, "
                        "C, with --room-humidity (default: none)")
            ->check(Real(scan_identify::kLowestTemperature,
                         scan_identify::kHighestTemperature));
    CLI::Option* humidity =
        scan.add_option("--room-humidity", humidity_,
                        "the room's humidity by a reference instrument, %RH, "
                        "with --room-temperature (default: none)")
            ->check(Real(0, scan_identify::kHighestHumidity));
    // Set in both directions, so that either option alone is refused while parsing and a reference
    // is never half filled.
    room_temperature_->needs(humidity);
    humidity->needs(room_temperature_);
  }

  ScanOptions scan_;
  std::string slaves_ = AllSlaves();
  // Owned by the CLI::App and null until Add has run; Execute reads its count, so the app must
  // still exist then.
  CLI::Option* first_data_id_ = nullptr;
  unsigned int first_data_id_value_ = 0;
  CLI::Option* room_temperature_ = nullptr;
  double temperature_ = 0;
  double humidity_ = 0;
};

}  // namespace

std::unique_ptr<Command> ScanCommand() {
  return std::make_unique<ScanSubcommand>();
}

}  // namespace bench
