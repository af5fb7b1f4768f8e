// `sensor-bench scan PORT`: which sensors answer on a line, at which line
// settings, and which register versions their values fit. For each baud
// rate and parity, each slave address is probed (a read of holding 1..2,
// then of input 0..1: any answer, an exception too, means a slave is
// there); each slave found is read twice at every register version's map,
// and the versions whose values are plausible (-40..125 C, 0..100 %RH,
// stable across the two reads) are ranked: more registers answered first,
// then the lower version. The text-line sensor (version 8) is not found by
// a scan. A missing slave costs two answer timeouts per baud and parity.
#pragma once

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "host/stand_in/link_ranges.h"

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
};

// Prints each sensor found with its candidate versions and a ready config
// entry; a progress line on standard error when it is a terminal. Stops
// early, with what it found, when `stop` becomes non-zero. Returns 0 when a
// sensor was found, 1 when none was.
int Scan(const ScanOptions& options, FILE* report,
         const volatile std::sig_atomic_t& stop);

// Every address a slave may have, as --slaves takes it: "1-247".
std::string AllSlaves();

// "1-247" or "5" as the first and last address; throws UsageError.
void ReadSlaveRange(const std::string& text, ScanOptions& options);

}  // namespace bench
