/*
 * Works out whether a round of a line's devices fits its interval, and words the result.
 * RoundWireTime gives one device's share of the wire time; the verdict and the texts read the
 * finished LineBudget and change nothing. Both texts take their case from VerdictOf, so they
 * cannot disagree about the same line.
 */
#include "tools/sensor-bench/bus/line_budget.h"

#include <cmath>

#include "device/acquisition/sensor_versions.h"

namespace bench {

namespace {

// A read request is 8 bytes, its answer 5 and two per register; the
// text-line sensor's record of two lines about 21 bytes.
constexpr size_t kRequestBytes = 8;
constexpr size_t kTextRecordBytes = 21;

// 1000 as "1,000".
std::string Grouped(long long n) {
  std::string digits = std::to_string(n);
  // Goes from the right, so that a comma put in does not shift the places still to come: 1234567
  // becomes 1234,567 and then 1,234,567.
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<size_t>(at), ",");
  }
  return digits;
}

// Whole milliseconds, grouped: "1,500 ms".
std::string Ms(std::chrono::microseconds d) {
  // Rounds to the nearest millisecond, halves up: 1,500 µs shows as 2 ms, and 499 µs as 0 ms. The
  // verdict compares the unrounded values.
  return Grouped(std::llround(static_cast<double>(d.count()) / 1000.0)) + " ms";
}

std::string Counted(long long n, const std::string& what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// "20 sensors at 9600 baud", "4 sensors behind a Modbus TCP gateway".
std::string Who(const LineBudget& line) {
  std::string sensors = Counted(static_cast<long long>(line.sensors), "sensor");
  switch (line.wire) {
    case LineBudget::Wire::kTimed:
      return sensors + " at " + std::to_string(line.baud) + " baud" +
             (line.paced ? " (paced)" : "");
    case LineBudget::Wire::kGateway:
      return sensors + " behind a Modbus TCP gateway";
    case LineBudget::Wire::kNone:
      break;
  }
  return sensors;
}

std::string WireText(const LineBudget& line) {
  if (line.wire != LineBudget::Wire::kTimed) return UntimedWireText(line.wire);
  return "wire time " + Ms(line.wire_time) +
         (line.interval.count() > 0 ? " of each " + Ms(line.interval)
                                    : " a round");
}

}  // namespace

std::string UntimedWireText(LineBudget::Wire wire) {
  switch (wire) {
    case LineBudget::Wire::kTimed:
      break;
    case LineBudget::Wire::kGateway:
      return "wire time not known (the gateway's serial side)";
    case LineBudget::Wire::kNone:
      return "no wire time (emulated, not paced)";
  }
  return "";
}

// The text-line sensor is counted as one transaction of fixed size. Other versions have up to two
// requests, and kNone marks one that is not sent; with both kNone the round takes no wire time.
std::chrono::microseconds RoundWireTime(int version,
                                        const standin::LinkSettings& link) {
  const acquisition::SensorVersion& row = acquisition::SensorVersionOf(version);
  if (row.text_lines) {
    return link.TransactionWireTime(kRequestBytes, kTextRecordBytes);
  }
  std::chrono::microseconds total{0};
  for (const acquisition::ReadRequest& request :
       {row.request, row.second_request}) {
    if (request.kind == acquisition::Request::kNone) continue;
    // For 10 registers the answer is 5 + 2 * 10 = 25 bytes.
    total += link.TransactionWireTime(
        kRequestBytes, 5 + 2 * static_cast<size_t>(request.count));
  }
  return total;
}

// The division drops the remainder: an interval of 1,000 ms with 450 ms on the wire leaves 550 ms,
// which absorbs 5 timeouts of 100 ms. The check on the timeout also keeps a zero from being
// divided by.
long long TimeoutsAbsorbed(const LineBudget& line) {
  const std::chrono::microseconds room = line.interval - line.wire_time;
  if (room.count() <= 0 || line.timeout.count() <= 0) return 0;
  return room / line.timeout;
}

// The order matters: without an interval nothing can be compared, and a wire time over the
// interval would also pass the timeout test below it. Equality still fits: 900 ms on the wire and
// a timeout of 100 ms fill 1,000 ms exactly and give kFits, in step with TimeoutsAbsorbed, which
// then returns 1.
BudgetVerdict VerdictOf(const LineBudget& line) {
  if (line.interval.count() <= 0) return BudgetVerdict::kNotJudged;
  if (line.wire_time > line.interval) return BudgetVerdict::kSlips;
  if (line.wire_time + line.timeout > line.interval) {
    return BudgetVerdict::kNoRoomForATimeout;
  }
  return BudgetVerdict::kFits;
}

std::string BudgetText(const LineBudget& line) {
  const std::string head =
      "line " + line.name + ": " + Who(line) + ", " + WireText(line);
  // Without an interval there is no room to divide, so the timeouts are left out.
  if (VerdictOf(line) == BudgetVerdict::kNotJudged) {
    return head + ", polled back to back";
  }
  return head + "; a round absorbs " +
         Counted(TimeoutsAbsorbed(line), "answer timeout") + " of " +
         Ms(line.timeout);
}

std::string VerdictText(const LineBudget& line) {
  const std::string named = "line " + line.name + ": ";
  switch (VerdictOf(line)) {
    case BudgetVerdict::kSlips:
      return named + Who(line) + " need " + Ms(line.wire_time) +
             " on the wire of each " + Ms(line.interval) + ": rounds will slip";
    case BudgetVerdict::kNoRoomForATimeout:
      // Only a timed line has a wire time to quote, so the others name the timeout alone, and the
      // verb follows: "are" for the two together, "is" for one.
      return named + "a single answer timeout makes the round slip: " +
             (line.wire == LineBudget::Wire::kTimed
                  ? Ms(line.wire_time) + " on the wire and a timeout of " +
                        Ms(line.timeout) + " are"
                  : "a timeout of " + Ms(line.timeout) + " is") +
             " more than the interval of " + Ms(line.interval);
    case BudgetVerdict::kNotJudged:
    case BudgetVerdict::kFits:
      break;
  }
  return "";
}

}  // namespace bench
