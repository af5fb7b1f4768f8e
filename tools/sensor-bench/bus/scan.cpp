/*
 * Walks the configured baud rates, parities and slave addresses and reports the addresses that
 * reply over the serial port. Scan makes one port and one Asker for each baud and parity pair;
 * Answers probes an address, Candidates tries the register layouts on one that replied, and
 * PrintFound writes the result. Requests go through Asker::Ask, which turns the event loop into a
 * blocking call, so one is out at a time.
 */
#include "tools/sensor-bench/bus/scan.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

#include "host/stand_in/rtu_master.h"
#include "tools/event_loop/event_loop.h"
#include "tools/sensor-bench/bus/serial_port.h"
#include "tools/sensor-bench/shared/strict_json.h"
#include "tools/sensor-bench/shared/usage_error.h"
#include "tools/sensor-sim/register_layout.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLastVersion = 13;
// What a room sensor can read, and how far two reads a moment apart may
// differ.
constexpr double kLowestTemperature = -40;
constexpr double kHighestTemperature = 125;
constexpr double kHighestHumidity = 100;
constexpr double kTemperatureDrift = 2;
constexpr double kHumidityDrift = 5;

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
  Asker(SerialPort& port, int timeout_ms) : port_(port) {
    master_.SetTiming(std::chrono::milliseconds(timeout_ms),
                      std::chrono::microseconds(0));
    loop_.Watch(port_.fd(), EPOLLIN,
                [this](uint32_t, Clock::time_point) { Receive(); });
  }

  std::optional<standin::RtuAnswer> Ask(uint8_t slave, uint8_t function,
                                        uint16_t start, uint16_t count) {
    const standin::rtu::Bytes request =
        master_.Request(slave, function, start, count);
    port_.Write(request.data(), request.size());
    // Receive runs only inside RunUntil below, so clearing the state after the write cannot lose
    // this request's answer, while a leftover over_ from the previous call would end the wait at
    // once.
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
    // An early answer leaves the timer pending; uncancelled, it could fire during a later Ask and
    // set over_ before that request's own time was up.
    loop_.Cancel(timeout);
    return std::move(answer_);
  }

 private:
  void Receive() {
    uint8_t chunk[512];
    master_.Receive(chunk, port_.Read(chunk, sizeof chunk));
    answer_ = master_.NextAnswer();
    // A frame may come in pieces: while no answer is complete and the request is still in flight,
    // over_ stays false and the loop waits for more bytes.
    if (answer_ || !master_.InFlight()) over_ = true;
  }

  SerialPort& port_;
  standin::RtuMaster master_;
  event_loop::Loop loop_;
  std::optional<standin::RtuAnswer> answer_;
  bool over_ = false;  // answered, refused or timed out
};

struct Candidate {
  int version;
  unsigned int registers;
  sensor_sim::Reading reading;
};

std::optional<sensor_sim::Reading> ReadAt(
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
  return sensor_sim::Decode(map, table.data());
}

// Limits and drifts are inclusive: 21.0 C then 23.0 C passes, 21.0 C then 23.5 C does not. Each
// reading must pass on its own before the two are compared.
bool Plausible(const sensor_sim::Reading& a, const sensor_sim::Reading& b) {
  for (const sensor_sim::Reading& r : {a, b}) {
    if (!std::isfinite(r.temperature) || !std::isfinite(r.humidity) ||
        r.temperature < kLowestTemperature ||
        r.temperature > kHighestTemperature || r.humidity < 0 ||
        r.humidity > kHighestHumidity) {
      return false;
    }
  }
  return std::fabs(a.temperature - b.temperature) <= kTemperatureDrift &&
         std::fabs(a.humidity - b.humidity) <= kHumidityDrift;
}

std::vector<Candidate> Candidates(Asker& asker, uint8_t slave,
                                  const volatile std::sig_atomic_t& stop) {
  std::vector<Candidate> out;
  for (int version = 1; version <= kLastVersion && !stop; ++version) {
    const sensor_sim::RegisterLayout* map = sensor_sim::LayoutOf(version);
    if (map == nullptr) continue;
    const auto first = ReadAt(asker, slave, *map);
    if (!first) continue;
    const auto second = ReadAt(asker, slave, *map);
    if (!second || !Plausible(*first, *second)) continue;
    out.push_back({version, map->register_count, *second});
  }
  // Versions were added in ascending order, and the stable sort keeps that order among equals:
  // register counts 2, 4, 2 for versions 1, 2, 3 come out as 2, 1, 3.
  std::stable_sort(out.begin(), out.end(),
                   [](const Candidate& a, const Candidate& b) {
                     return a.registers > b.registers;
                   });
  return out;
}

// The second probe is sent only when the first got no reply, so a quiet address costs about 200 ms
// at the default timeout and a talking one at most one timeout.
bool Answers(Asker& asker, uint8_t slave) {
  for (const Probe& probe : kProbes) {
    if (asker.Ask(slave, probe.function, probe.start, 2)) return true;
  }
  return false;
}

void PrintFound(FILE* report, const ScanOptions& options, int baud,
                const std::string& parity, int slave,
                const std::vector<Candidate>& candidates) {
  std::fprintf(report, "slave %d at %d baud, parity %s:", slave, baud,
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
  Json::Value entry;
  entry["data_id"] = slave;
  entry["port"] = options.port;
  entry["settings"]["appSetting"]["version"] = candidates.front().version;
  Json::Value& link = entry["settings"]["link"];
  link["baud"] = baud;
  link["parity"] = parity;
  link["slave"] = slave;
  std::fprintf(report, "  settings: %s\n", JsonLine(entry).c_str());
}

}  // namespace

std::string AllSlaves() {
  return std::to_string(standin::kSlaveRange.min) + "-" +
         std::to_string(standin::kSlaveRange.max);
}

// A lone number sets both ends: "5" gives 5 to 5. An empty side, as in "-5" or "5-", makes stoi
// throw and ends in the format message, as does a number too big for int; a reversed range such as
// "9-3" parses and gets the second message. By then options has already been changed.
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

int Scan(const ScanOptions& options, FILE* report,
         const volatile std::sig_atomic_t& stop) {
  const bool progress = ::isatty(STDERR_FILENO) != 0;
  int found = 0;
  for (const int baud : options.bauds) {
    for (const std::string& parity : options.parities) {
      // This leaves only the parity loop, but while the flag stays set the remaining baud rates
      // break out here too, before a port is opened.
      if (stop) break;
      standin::LinkSettings link;
      link.baud = baud;
      link.parity = parity[0];
      // The asker keeps a reference to the port, so it is declared second and destroyed first.
      // Both end with this baud and parity pair, which closes the device before the next pair
      // opens it again.
      SerialPort port(options.port, link);
      Asker asker(port, options.timeout_ms);
      for (int slave = options.first_slave;
           slave <= options.last_slave && !stop; ++slave) {
        if (progress) {
          std::fprintf(stderr, "\rscanning %d baud, parity %s: slave %d  ",
                       baud, parity.c_str(), slave);
        }
        if (!Answers(asker, static_cast<uint8_t>(slave))) continue;
        const auto candidates =
            Candidates(asker, static_cast<uint8_t>(slave), stop);
        if (progress) std::fprintf(stderr, "\r%50s\r", "");
        PrintFound(report, options, baud, parity, slave, candidates);
        std::fflush(report);
        ++found;
      }
    }
  }
  if (progress) std::fprintf(stderr, "\r%50s\r", "");
  std::fprintf(report, "scan: %d sensor(s) found%s\n", found,
               stop ? " before it was stopped" : "");
  std::fflush(report);
  return found > 0 ? 0 : 1;
}

}  // namespace bench
