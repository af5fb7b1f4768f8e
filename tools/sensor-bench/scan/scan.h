// `sensor-bench scan PORT`: which sensors answer on a line, at which line
// settings, and which register versions their values fit. For each baud
// rate and parity the port takes, each slave address is probed (a read of
// holding 1..2, then of input 0..1: any CRC-valid answer, an exception too,
// means a slave is there). A slave found is identified once: read twice at
// every register version's map, a version fits when its registers answer
// (an exception says the slave has none there), neither value is all-zero
// registers (many slaves answer unused registers with zeros), and both
// values are plausible (-40..125 C, 0..100 %RH) and stable across the two
// reads. Where several fit, scan_settle.h settles them or leaves the sensor
// unsettled. Each sensor's config entry (scan_entry.h) is printed, and with
// --write-config written into a bench config (scan_config_file.h). The same
// slave at another setting is not listed again; the settings at which it
// answered are. On a pseudo-terminal, which runs at any baud rate and
// parity, the first setting at which a slave answered is kept and the
// others are not tried. The text-line sensor (version 8) is not found by a
// scan. A missing slave costs two answer timeouts per baud and parity.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "config/reporting_mode.h"
#include "host/stand_in/link_ranges.h"
#include "host/stand_in/link_settings.h"
#include "tools/sensor-bench/scan/scan_settle.h"

namespace bench {

// The longest answer timeout a probe may have: a scan waits it out twice
// for every address that keeps quiet.
constexpr int kLongestProbeMs = 10000;

struct ScanOptions {
  std::string port;
  int first_slave = standin::kSlaveRange.min;
  int last_slave = standin::kSlaveRange.max;
  std::vector<int> bauds{9600, 19200, 4800, 38400, 115200};
  std::vector<std::string> parities{"N"};
  int timeout_ms = 100;
  // The reporting mode the entries get: the two basic checks need no rule
  // file and no threshold settings.
  int mode = config::kBasicChecksMode;
  // The room's reading by the engineer's reference instrument.
  std::optional<scan_settle::Reference> reference;
  std::string write_config;  // the bench config to write; empty: none
  std::optional<unsigned int> first_data_id;
};

// How long a probe of `registers` registers waits for its answer: the
// slave's own time, `timeout_ms`, and the time the request and the answer
// take on the wire at the link's baud rate.
std::chrono::milliseconds ProbeTimeout(int timeout_ms,
                                       const standin::LinkSettings& link,
                                       unsigned int registers);

// Prints each sensor found with its candidate versions, how they were
// settled and its config entry, and writes the entries into
// options.write_config when it is given; a progress line on standard error
// when it is a terminal. Stops early, with what it found, when `stop`
// becomes non-zero. Returns 0 when a sensor was found, 1 when none was.
// Throws UsageError for a config to extend that cannot be read, before the
// scan starts, and std::runtime_error when it cannot be written.
int Scan(const ScanOptions& options, FILE* report,
         const volatile std::sig_atomic_t& stop);

// Every address a slave may have, as --slaves takes it: "1-247".
std::string AllSlaves();

// "1-247" or "5" as the first and last address; throws UsageError.
void ReadSlaveRange(const std::string& text, ScanOptions& options);

}  // namespace bench
