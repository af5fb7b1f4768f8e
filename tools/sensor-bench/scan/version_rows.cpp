/*
 * Compares two versions by their rows in the plug-in's table, each fetched by number through
 * SensorVersionOf. Rows are first reduced to what matters for the question: the register and scale
 * behind each value, or the requests and bytes of one round. Two rows can therefore read alike
 * while their requests differ, and the cost comparison then picks between them. The functions keep
 * no state, so they can be called in any order.
 */
#include "tools/sensor-bench/scan/version_rows.h"

#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "device/acquisition/sensor_versions.h"

namespace bench::version_rows {

namespace {

using acquisition::ReadRequest;
using acquisition::Request;
using acquisition::SensorVersion;
using acquisition::SensorVersionOf;

// A value's register as the plug-in reads it: the table, the address and
// how it is scaled.
struct ReadValue {
  Request table;
  int address;
  acquisition::Scale scale;
};

bool Same(const ReadRequest& a, const ReadRequest& b) {
  return a.kind == b.kind && a.start == b.start && a.count == b.count;
}

bool Same(const acquisition::Scale& a, const acquisition::Scale& b) {
  return a.encoding == b.encoding && a.divisor == b.divisor && a.less == b.less;
}

bool Same(const ReadValue& a, const ReadValue& b) {
  return a.table == b.table && a.address == b.address && Same(a.scale, b.scale);
}

bool TwoStep(const SensorVersion& row) {
  return row.second_request.kind != Request::kNone;
}

ReadValue TemperatureOf(const SensorVersion& row) {
  // The absolute address is compared rather than the index, so a row starting at 600 with index 4
  // matches one starting at 604 with index 0.
  return {row.request.kind, row.request.start + row.temperature.index,
          row.temperature.scale};
}

// A two-step version's humidity comes with its second answer.
ReadValue HumidityOf(const SensorVersion& row) {
  // The index counts from the start of the request that carries the humidity, so the request must
  // be chosen before the address is computed.
  const ReadRequest& request = TwoStep(row) ? row.second_request : row.request;
  return {request.kind, request.start + row.humidity.index, row.humidity.scale};
}

int RequestsPerRound(const SensorVersion& row) { return TwoStep(row) ? 2 : 1; }

// A read request is 8 bytes; its answer 5 and two a register.
int BytesPerRound(const SensorVersion& row) {
  // One request for 4 registers comes to 8 + 5 + 8 = 21 bytes; two requests for 2 registers each
  // come to 17 + 17 = 34.
  int bytes = 8 + 5 + 2 * row.request.count;
  if (TwoStep(row)) bytes += 8 + 5 + 2 * row.second_request.count;
  return bytes;
}

std::string CountText(int n) {
  constexpr const char* kWords[] = {"no", "one", "two", "three", "four"};
  // Counts outside the word list, negative ones included, are written in digits.
  return n >= 0 && static_cast<size_t>(n) < std::size(kWords)
             ? kWords[n]
             : std::to_string(n);
}

}  // namespace

bool IdenticalRows(int a, int b) {
  const SensorVersion& x = SensorVersionOf(a);
  const SensorVersion& y = SensorVersionOf(b);
  return Same(x.request, y.request) &&
         Same(x.temperature.scale, y.temperature.scale) &&
         x.temperature.index == y.temperature.index &&
         Same(x.humidity.scale, y.humidity.scale) &&
         x.humidity.index == y.humidity.index &&
         x.adjust_applies == y.adjust_applies &&
         x.spike_filter == y.spike_filter &&
         Same(x.second_request, y.second_request) &&
         x.text_lines == y.text_lines;
}

bool ReadAlike(int a, int b) {
  const SensorVersion& x = SensorVersionOf(a);
  const SensorVersion& y = SensorVersionOf(b);
  // A row with text_lines set reads alike with no other, so such versions are never merged, not
  // even when their rows are identical.
  return !x.text_lines && !y.text_lines &&
         Same(TemperatureOf(x), TemperatureOf(y)) &&
         Same(HumidityOf(x), HumidityOf(y));
}

bool CheaperOnTheWire(int a, int b) {
  const SensorVersion& x = SensorVersionOf(a);
  const SensorVersion& y = SensorVersionOf(b);
  // The number of requests outweighs size: one request for 20 registers, 53 bytes, is cheaper than
  // two for 2 registers each, 34 bytes. Rows equal in both are not cheaper either way, which
  // leaves the tie to the caller.
  if (RequestsPerRound(x) != RequestsPerRound(y)) {
    return RequestsPerRound(x) < RequestsPerRound(y);
  }
  return BytesPerRound(x) < BytesPerRound(y);
}

std::string DifferenceText(int taken, int other) {
  const SensorVersion& t = SensorVersionOf(taken);
  const SensorVersion& o = SensorVersionOf(other);
  std::vector<std::string> parts;
  // Bytes are mentioned only when the number of requests is equal, in line with how
  // CheaperOnTheWire ranks them.
  if (RequestsPerRound(o) != RequestsPerRound(t)) {
    parts.push_back("costs " + CountText(RequestsPerRound(o)) + " request" +
                    (RequestsPerRound(o) == 1 ? "" : "s") + " a round");
  } else if (BytesPerRound(o) != BytesPerRound(t)) {
    parts.push_back("costs " + std::to_string(BytesPerRound(o)) +
                    " bytes a round on the wire");
  }
  if (o.spike_filter != t.spike_filter) {
    parts.push_back(o.spike_filter ? "has a spike filter"
                                   : "has no spike filter");
  }
  if (o.adjust_applies != t.adjust_applies) {
    parts.push_back(o.adjust_applies ? "adds the temperature offset"
                                     : "takes no temperature offset");
  }
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    // Three parts join as "costs two requests a round, has a spike filter and adds the temperature
    // offset".
    if (i > 0) out += i + 1 == parts.size() ? " and " : ", ";
    out += parts[i];
  }
  return out;
}

}  // namespace bench::version_rows
