/*
 * Runs the scan as nested loops: baud rate, parity, slave address, then register version. Scan
 * owns one ScanState for the whole run, while ScanSetting opens the port and a ScanAsker afresh
 * for each setting. An address that answers a probe goes to Identify the first time; later
 * settings only add to its Found record. Entries gather in the ScannedConfig in memory, and the
 * file is written once after the loops, ahead of the closing summary.
 */
#include "tools/sensor-bench/scan/scan.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/stand_in/rtu_master.h"
#include "tools/sensor-bench/line/serial_port.h"
#include "tools/sensor-bench/scan/scan_asker.h"
#include "tools/sensor-bench/scan/scan_config_file.h"
#include "tools/sensor-bench/scan/scan_entry.h"
#include "tools/sensor-bench/scan/scan_identify.h"
#include "tools/sensor-bench/scan/scan_report.h"
#include "tools/sensor-bench/shared/local_time.h"
#include "tools/sensor-bench/shared/terminal_text.h"
#include "tools/sensor-bench/shared/usage_error.h"
#include "tools/sensor-sim/register_layout.h"

namespace bench {

namespace {

using scan_identify::Candidate;
using scan_identify::Plausible;
using scan_identify::Unused;

// The upper bound of the loop in Candidates. A number without a layout is skipped there, so gaps
// are allowed, but a version above this one is not tried until the bound is raised.
constexpr int kLastVersion = 13;
struct Probe {
  uint8_t function;
  uint16_t start;
};
// Tried in this order by Answers, which stops at the first that gets an answer, so the second
// request goes only to slaves silent on the first.
constexpr Probe kProbes[] = {{standin::rtu::kReadHoldingRegisters, 1},
                             {standin::rtu::kReadInputRegisters, 0}};

// A version's registers as the slave answered them, by address; nothing
// when it did not answer them whole (an exception: it has none there).
std::optional<std::vector<uint16_t>> TableAt(
    ScanAsker& asker, uint8_t slave, const sensor_sim::RegisterLayout& map) {
  const auto answer =
      asker.Ask(slave, map.function, map.round_start, map.register_count);
  // The size must match exactly: the copy below writes as many registers as were answered into a
  // table sized for register_count, so a longer answer would overrun it and a shorter one would
  // leave zeros that read as values.
  if (!answer || answer->exception ||
      answer->registers.size() != map.register_count) {
    return std::nullopt;
  }
  // Decode reads registers by address: put the answer where it came from.
  std::vector<uint16_t> table(map.round_start + map.register_count, 0);
  // With round_start 10 and 4 registers the table has 14 places: 0 to 9 stay zero and the answer
  // fills 10 to 13.
  std::copy(answer->registers.begin(), answer->registers.end(),
            table.begin() + map.round_start);
  return table;
}

// Makes two full reads one after the other, as one reading cannot show whether a value is stable.
// A miss in either read rules the version out at once, which spares the second request when the
// first already fails.
std::optional<sensor_sim::Reading> Fits(ScanAsker& asker, uint8_t slave,
                                        const sensor_sim::RegisterLayout& map) {
  std::optional<sensor_sim::Reading> readings[2];
  for (auto& reading : readings) {
    const auto table = TableAt(asker, slave, map);
    // Checked on the raw registers, before Decode turns them into a reading.
    if (!table || Unused(map.temperature, *table) ||
        Unused(map.humidity, *table)) {
      return std::nullopt;
    }
    reading = sensor_sim::Decode(map, table->data());
  }
  // Both readings are set here, since a failed read has already returned. The later one is handed
  // on as the sensor's value.
  if (!Plausible(*readings[0], *readings[1])) return std::nullopt;
  return readings[1];
}

std::vector<Candidate> Candidates(ScanAsker& asker, uint8_t slave,
                                  const volatile std::sig_atomic_t& stop) {
  std::vector<Candidate> out;
  for (int version = 1; version <= kLastVersion && !stop; ++version) {
    // Null marks a number that has no register map to read.
    const sensor_sim::RegisterLayout* map = sensor_sim::LayoutOf(version);
    if (map == nullptr) continue;
    if (const auto reading = Fits(asker, slave, *map)) {
      out.push_back({version, map, *reading});
    }
  }
  // The widest map comes first, and equal widths stay in version order because the sort is stable.
  // Say versions 2, 5 and 9 fit with 4, 10 and 10 registers: the result is 5, 9, 2.
  std::stable_sort(out.begin(), out.end(),
                   [](const Candidate& a, const Candidate& b) {
                     return a.map->register_count > b.map->register_count;
                   });
  return out;
}

bool Answers(ScanAsker& asker, uint8_t slave) {
  for (const Probe& probe : kProbes) {
    // Tests only that an answer came, not what it holds, so an exception passes here although
    // TableAt turns it down.
    if (asker.Ask(slave, probe.function, probe.start, 2)) return true;
  }
  return false;
}

// A slave found, and every setting at which it answered.
struct Found {
  int slave;
  std::vector<std::string> settings;
};

// Two settings are joined as "A and B", three as "A; B and C". One stands alone, and an empty list
// gives an empty string.
std::string SettingsList(const std::vector<std::string>& settings) {
  std::string out;
  for (size_t i = 0; i < settings.size(); ++i) {
    if (i > 0) out += i + 1 == settings.size() ? " and " : "; ";
    out += settings[i];
  }
  return out;
}

// The port at a setting, or null when it refuses or ignores the setting:
// said once (`said` holds what was), and the scan goes on with the next.
std::unique_ptr<SerialPort> OpenAt(const std::string& path,
                                   const standin::LinkSettings& link,
                                   std::set<std::string>& said, FILE* report) {
  std::string why;
  try {
    auto port = std::make_unique<SerialPort>(path, link);
    // An empty deviation means the port runs as asked. Otherwise the port is dropped here and the
    // deviation becomes the reason printed below.
    if (port->Deviation().empty()) return port;
    why = port->Deviation();
  } catch (const SettingsRefused& refused) {
    why = refused.what();
  }
  // insert reports true only for a text not yet in the set, so a reason that recurs with the same
  // wording is printed once.
  if (said.insert(why).second) {
    std::fprintf(report, "%s; going on with the next setting\n", why.c_str());
  }
  return nullptr;
}

// The slaves found so far, what the probes met, and where the entries go.
struct ScanState {
  explicit ScanState(const ScanOptions& options)
      : config(options.write_config, options.first_data_id) {}

  ScannedConfig config;
  std::vector<Found> found;
  size_t placed = 0;  // entries added to the config or replaced in it
  size_t unsettled = 0;
  unsigned long long bad_frames = 0;
  std::set<std::string> said;  // settings the port refused or ignored
  bool progress = false;       // a progress line on a terminal
  bool pseudo_terminal = false;
};

// What a slave that answered is: its versions settled, its entry printed
// and placed in the config.
void Identify(const ScanOptions& options, ScanAsker& asker,
              const standin::LinkSettings& link, int slave, ScanState& state,
              FILE* report, const volatile std::sig_atomic_t& stop) {
  FoundSensor found;
  found.slave = slave;
  found.link = link;
  // Must run before the two lines below: its requests add to the registers answered and the
  // slowest time that they pick up.
  found.candidates = Candidates(asker, static_cast<uint8_t>(slave), stop);
  found.answered = asker.answered();
  found.slowest_ms = asker.slowest_ms();
  // Blanks 50 columns and returns to the left edge, so the report does not run into the progress
  // line. The longest one, at 115200 baud and slave 247, takes 43.
  if (state.progress) std::fprintf(stderr, "\r%50s\r", "");
  PrintCandidates(report, link, slave, found.candidates);
  // Recorded before the check for candidates: a slave that fits no version still counts as found
  // and is not identified again at another setting.
  state.found.push_back({slave, {LineSettingsText(link)}});
  if (found.candidates.empty()) return;
  const scan_settle::Verdict verdict =
      scan_settle::Settle(found.candidates, found.answered, options.reference);
  PrintVerdict(report, verdict);
  DeviceEntry entry = ScannedEntry(options, found, verdict, LocalTimeNow());
  // Place sets the entry's data id, so printing has to come after it.
  const ScannedConfig::Placed placed = state.config.Place(entry);
  PrintPlaced(report, state.config, placed, entry);
  // A kept entry leaves the config as it was, so it does not count towards a write.
  if (placed.placement == ScannedConfig::Placement::kKept) return;
  ++state.placed;
  if (entry.unsettled) ++state.unsettled;
}

// Every slave address at one baud rate and parity.
void ScanSetting(const ScanOptions& options, const standin::LinkSettings& link,
                 ScanState& state, FILE* report,
                 const volatile std::sig_atomic_t& stop) {
  const std::unique_ptr<SerialPort> port =
      OpenAt(options.port, link, state.said, report);
  if (!port) return;
  if (!port->Wired() && !state.pseudo_terminal) {
    state.pseudo_terminal = true;
    std::fprintf(report,
                 "%s is a pseudo-terminal, which does not tell baud rates or "
                 "parities apart: the first setting at which a slave answers "
                 "is kept and the others are not tried\n",
                 ForTerminal(options.port).c_str());
  }
  // The asker holds a reference to the port, so it is declared after it and destroyed first. Both
  // end with this setting.
  ScanAsker asker(*port, link, options.timeout_ms);
  for (int slave = options.first_slave; slave <= options.last_slave && !stop;
       ++slave) {
    if (state.progress) {
      std::fprintf(stderr, "\rscanning %d baud, parity %c: slave %d  ",
                   link.baud, link.parity, slave);
    }
    // Comes before the probes, so that their registers and times are booked to this slave and not
    // to the one before.
    asker.NextSlave();
    if (!Answers(asker, static_cast<uint8_t>(slave))) continue;
    const auto known =
        std::find_if(state.found.begin(), state.found.end(),
                     [slave](const Found& f) { return f.slave == slave; });
    if (known != state.found.end()) {
      known->settings.push_back(LineSettingsText(link));
      continue;
    }
    Identify(options, asker, link, slave, state, report, stop);
    std::fflush(report);
  }
  // The count lives in this setting's asker and would be lost with it, so it is added to the total
  // here.
  state.bad_frames += asker.bad_frames();
}

// Slaves found at more than one setting, why nothing was found, and the
// config written.
void PrintScanEnd(const ScanOptions& options, const ScanState& state,
                  FILE* report, const volatile std::sig_atomic_t& stop) {
  for (const Found& f : state.found) {
    if (f.settings.size() < 2) continue;
    std::fprintf(report, "slave %d answered at %s\n", f.slave,
                 SettingsList(f.settings).c_str());
  }
  // A stopped scan has not tried everything, so it offers no reason for finding nothing.
  if (state.found.empty() && !stop) {
    if (state.bad_frames > 0) {
      std::fprintf(report,
                   "every answer failed its check (%llu bad frames): the "
                   "line's baud rate or parity may be none of those tried\n",
                   state.bad_frames);
    } else {
      std::fprintf(report,
                   "no slave answered: the line's baud rate or parity may be "
                   "none of those tried\n");
    }
  }
  std::fprintf(report, "scan: %zu sensor(s) found%s\n", state.found.size(),
               stop ? " before it was stopped" : "");
  // The same condition under which Scan calls Write. Since a failed write throws, this line is
  // reached only once the file is there.
  if (!options.write_config.empty() && state.placed > 0) {
    std::fprintf(report, "scan: %zu entr%s written to %s", state.placed,
                 state.placed == 1 ? "y" : "ies",
                 ForTerminal(options.write_config).c_str());
    if (state.unsettled > 0) {
      std::fprintf(report,
                   ", %zu unsettled: settle each with the command in its "
                   "\"settle\"",
                   state.unsettled);
    }
    std::fprintf(report, "\n");
  }
  std::fflush(report);
}

}  // namespace

// For 10 registers the answer is 5 + 20 = 25 bytes. The wire time is rounded up: 30.2 ms would
// count as 31, and with a timeout_ms of 100 the wait is 131 ms.
std::chrono::milliseconds ProbeTimeout(int timeout_ms,
                                       const standin::LinkSettings& link,
                                       unsigned int registers) {
  // A read request is 8 bytes; its answer 5 and two per register.
  const std::chrono::microseconds wire =
      link.TransactionWireTime(8, 5 + 2 * static_cast<size_t>(registers));
  return std::chrono::milliseconds(timeout_ms) +
         std::chrono::ceil<std::chrono::milliseconds>(wire);
}

std::string AllSlaves() {
  return std::to_string(standin::kSlaveRange.min) + "-" +
         std::to_string(standin::kSlaveRange.max);
}

void ReadSlaveRange(const std::string& text, ScanOptions& options) {
  const size_t dash = text.find('-');
  try {
    size_t used = 0;
    options.first_slave = std::stoi(text.substr(0, dash), &used);
    // Without a dash the first substr takes the whole text, so "5" gives 5 for both ends. A
    // leading dash leaves an empty first number, which stoi refuses by throwing.
    options.last_slave = dash == std::string::npos
                             ? options.first_slave
                             : std::stoi(text.substr(dash + 1));
  } catch (const std::exception&) {
    throw UsageError("--slaves takes FIRST-LAST, e.g. " + AllSlaves());
  }
  if (options.first_slave < standin::kSlaveRange.min ||
      options.last_slave > standin::kSlaveRange.max ||
      options.first_slave > options.last_slave) {
    throw UsageError("--slaves must lie within " + AllSlaves());
  }
}

int Scan(const ScanOptions& options, FILE* report,
         const volatile std::sig_atomic_t& stop) {
  // Built before a port is opened, so a config that cannot be used ends the run before the line is
  // touched.
  ScanState state(options);
  state.progress = ::isatty(STDERR_FILENO) != 0;
  for (const int baud : options.bauds) {
    for (const std::string& parity : options.parities) {
      // A pseudo-terminal answers at every setting alike.
      if (stop || (state.pseudo_terminal && !state.found.empty())) break;
      standin::LinkSettings link;
      link.baud = baud;
      link.parity = parity[0];
      ScanSetting(options, link, state, report, stop);
    }
  }
  if (state.progress) std::fprintf(stderr, "\r%50s\r", "");
  // Also runs after a stop, so what was found until then is saved. With nothing placed, an
  // existing file is left untouched.
  if (!options.write_config.empty() && state.placed > 0) state.config.Write();
  PrintScanEnd(options, state, report, stop);
  return state.found.empty() ? 1 : 0;
}

}  // namespace bench
