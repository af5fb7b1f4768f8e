#include "tools/sensor-bench/scan/scan.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/stand_in/rtu_master.h"
#include "tools/event_loop/event_loop.h"
#include "tools/sensor-bench/scan/scan_identify.h"
#include "tools/sensor-bench/bus/serial_port.h"
#include "tools/sensor-bench/shared/strict_json.h"
#include "tools/sensor-bench/shared/usage_error.h"
#include "tools/sensor-sim/register_layout.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;
using scan_identify::Candidate;
using scan_identify::Plausible;
using scan_identify::Unused;
using scan_identify::VersionList;
using scan_identify::WhyAlike;

constexpr int kLastVersion = 13;
struct Probe {
  uint8_t function;
  uint16_t start;
};
constexpr Probe kProbes[] = {{standin::rtu::kReadHoldingRegisters, 1},
                             {standin::rtu::kReadInputRegisters, 0}};

// One request and its answer, or nothing within the timeout: the wait runs
// on the event loop, the port watched for the answer and the timeout a
// timer.
class Asker {
 public:
  Asker(SerialPort& port, const standin::LinkSettings& link, int timeout_ms)
      : port_(port), link_(link), timeout_ms_(timeout_ms) {
    loop_.Watch(port_.fd(), EPOLLIN,
                [this](uint32_t, Clock::time_point) { Receive(); });
  }

  std::optional<standin::RtuAnswer> Ask(uint8_t slave, uint8_t function,
                                        uint16_t start, uint16_t count) {
    master_.SetTiming(ProbeTimeout(timeout_ms_, link_, count),
                      std::chrono::microseconds(0));
    const standin::rtu::Bytes request =
        master_.Request(slave, function, start, count);
    port_.Write(request.data(), request.size());
    answer_.reset();
    over_ = false;
    // Just past the deadline: the master gives a request up only after it.
    const event_loop::Loop::TimerId timeout =
        loop_.At(master_.Deadline() + std::chrono::microseconds(1),
                 [this](Clock::time_point) {
                   master_.ExpireIfDue();
                   over_ = true;
                 });
    loop_.RunUntil([this] { return over_; });
    loop_.Cancel(timeout);
    return std::move(answer_);
  }

  // Answers that failed their check at this setting (a byte with a parity
  // error fails it too).
  unsigned int bad_frames() const { return master_.counters().bad_frames; }

 private:
  void Receive() {
    uint8_t chunk[512];
    master_.Receive(chunk, port_.Read(chunk, sizeof chunk));
    answer_ = master_.NextAnswer();
    if (answer_ || !master_.InFlight()) over_ = true;
  }

  SerialPort& port_;
  standin::LinkSettings link_;
  int timeout_ms_;
  standin::RtuMaster master_;
  event_loop::Loop loop_;
  std::optional<standin::RtuAnswer> answer_;
  bool over_ = false;  // answered, refused or timed out
};

// A version's registers as the slave answered them, by address; nothing
// when it did not answer them whole (an exception: it has none there).
std::optional<std::vector<uint16_t>> TableAt(
    Asker& asker, uint8_t slave, const sensor_sim::RegisterLayout& map) {
  const auto answer =
      asker.Ask(slave, map.function, map.round_start, map.register_count);
  if (!answer || answer->exception ||
      answer->registers.size() != map.register_count) {
    return std::nullopt;
  }
  // Decode reads registers by address: put the answer where it came from.
  std::vector<uint16_t> table(map.round_start + map.register_count, 0);
  std::copy(answer->registers.begin(), answer->registers.end(),
            table.begin() + map.round_start);
  return table;
}

std::optional<sensor_sim::Reading> Fits(Asker& asker, uint8_t slave,
                                        const sensor_sim::RegisterLayout& map) {
  std::optional<sensor_sim::Reading> readings[2];
  for (auto& reading : readings) {
    const auto table = TableAt(asker, slave, map);
    if (!table || Unused(map.temperature, *table) ||
        Unused(map.humidity, *table)) {
      return std::nullopt;
    }
    reading = sensor_sim::Decode(map, table->data());
  }
  if (!Plausible(*readings[0], *readings[1])) return std::nullopt;
  return readings[1];
}

std::vector<Candidate> Candidates(Asker& asker, uint8_t slave,
                                  const volatile std::sig_atomic_t& stop) {
  std::vector<Candidate> out;
  for (int version = 1; version <= kLastVersion && !stop; ++version) {
    const sensor_sim::RegisterLayout* map = sensor_sim::LayoutOf(version);
    if (map == nullptr) continue;
    if (const auto reading = Fits(asker, slave, *map)) {
      out.push_back({version, map, *reading});
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Candidate& a, const Candidate& b) {
                     return a.map->register_count > b.map->register_count;
                   });
  return out;
}

bool Answers(Asker& asker, uint8_t slave) {
  for (const Probe& probe : kProbes) {
    if (asker.Ask(slave, probe.function, probe.start, 2)) return true;
  }
  return false;
}

void PrintFound(FILE* report, const ScanOptions& options,
                const standin::LinkSettings& link, const std::string& parity,
                int slave, const std::vector<Candidate>& candidates) {
  std::fprintf(report, "slave %d at %d baud, parity %s:", slave, link.baud,
               parity.c_str());
  if (candidates.empty()) {
    std::fprintf(report, " answers, but no version's registers fit\n");
    return;
  }
  std::fprintf(report, "\n");
  for (const Candidate& c : candidates) {
    std::fprintf(report, "  version %d: %.2f C, %.2f %%RH\n", c.version,
                 c.reading.temperature, c.reading.humidity);
  }
  if (candidates.size() > 1) {
    std::fprintf(report,
                 "  versions %s cannot be told apart on this slave: %s\n",
                 VersionList(candidates).c_str(), WhyAlike(candidates).c_str());
  }
  for (const Candidate& c : candidates) {
    Json::Value entry;
    entry["data_id"] = slave;
    entry["port"] = options.port;
    entry["settings"]["appSetting"]["version"] = c.version;
    Json::Value& settings = entry["settings"]["link"];
    settings["baud"] = link.baud;
    settings["parity"] = parity;
    settings["slave"] = slave;
    std::fprintf(report, "  settings: %s\n", JsonLine(entry).c_str());
  }
}

// A slave found, and every setting at which it answered.
struct Found {
  int slave;
  std::vector<std::string> settings;
};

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
    if (port->Deviation().empty()) return port;
    why = port->Deviation();
  } catch (const SettingsRefused& refused) {
    why = refused.what();
  }
  if (said.insert(why).second) {
    std::fprintf(report, "%s; going on with the next setting\n", why.c_str());
  }
  return nullptr;
}

}  // namespace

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

namespace {

// The slaves found so far, and what the probes met.
struct ScanState {
  std::vector<Found> found;
  unsigned long long bad_frames = 0;
  std::set<std::string> said;  // settings the port refused or ignored
  bool progress = false;       // a progress line on a terminal
};

// Every slave address at one baud rate and parity.
void ScanSetting(const ScanOptions& options, const standin::LinkSettings& link,
                 const std::string& parity, ScanState& state, FILE* report,
                 const volatile std::sig_atomic_t& stop) {
  const std::unique_ptr<SerialPort> port =
      OpenAt(options.port, link, state.said, report);
  if (!port) return;
  Asker asker(*port, link, options.timeout_ms);
  for (int slave = options.first_slave; slave <= options.last_slave && !stop;
       ++slave) {
    if (state.progress) {
      std::fprintf(stderr, "\rscanning %d baud, parity %s: slave %d  ",
                   link.baud, parity.c_str(), slave);
    }
    if (!Answers(asker, static_cast<uint8_t>(slave))) continue;
    const auto known =
        std::find_if(state.found.begin(), state.found.end(),
                     [slave](const Found& f) { return f.slave == slave; });
    if (known != state.found.end()) {
      known->settings.push_back(LineSettingsText(link));
      continue;
    }
    const auto candidates =
        Candidates(asker, static_cast<uint8_t>(slave), stop);
    if (state.progress) std::fprintf(stderr, "\r%50s\r", "");
    PrintFound(report, options, link, parity, slave, candidates);
    std::fflush(report);
    state.found.push_back({slave, {LineSettingsText(link)}});
  }
  state.bad_frames += asker.bad_frames();
}

// Slaves found at more than one setting, and why nothing was found.
void PrintScanEnd(const ScanState& state, FILE* report,
                  const volatile std::sig_atomic_t& stop) {
  for (const Found& f : state.found) {
    if (f.settings.size() < 2) continue;
    std::fprintf(report, "slave %d answered at %s\n", f.slave,
                 SettingsList(f.settings).c_str());
  }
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
  std::fflush(report);
}

}  // namespace

int Scan(const ScanOptions& options, FILE* report,
         const volatile std::sig_atomic_t& stop) {
  ScanState state;
  state.progress = ::isatty(STDERR_FILENO) != 0;
  for (const int baud : options.bauds) {
    for (const std::string& parity : options.parities) {
      if (stop) break;
      standin::LinkSettings link;
      link.baud = baud;
      link.parity = parity[0];
      ScanSetting(options, link, parity, state, report, stop);
    }
  }
  if (state.progress) std::fprintf(stderr, "\r%50s\r", "");
  PrintScanEnd(state, report, stop);
  return state.found.empty() ? 1 : 0;
}

}  // namespace bench
