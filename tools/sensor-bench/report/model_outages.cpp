// `sensor-bench report`: when a device had no reading and why: the spans
// its port was down and its runs of failed rounds as outages, and what the
// page says in place of the charts of a device that never published one.
#include "tools/sensor-bench/report/model.h"

#include <algorithm>
#include <optional>
#include <string>

#include "host/stand_in/link_settings.h"

namespace bench::report {

namespace {

// Why a device published no reading, from what its rounds and its line did;
// `never_opened`: why its port never opened (empty when the input does not
// say), when it did not.
std::string NoReadingReason(const DeviceReport& report,
                            const std::vector<Outage>& outages,
                            const std::optional<std::string>& never_opened) {
  if (never_opened) {
    return never_opened->empty() ? "its port never opened"
                                 : "its port never opened: " + *never_opened;
  }
  for (const Outage& outage : outages) {
    if (outage.cause == Cause::kPortDown && outage.open) {
      return "its port failed and was not reopened";
    }
  }
  if (report.rounds == 0) {
    return report.first_error.empty()
               ? "it was never polled"
               : "it was never polled: " + report.first_error;
  }
  const FailedRounds& failed = report.failed;
  const std::string rounds = std::to_string(report.rounds);
  if (failed.Total() == failed.no_answer && failed.no_answer >= report.rounds) {
    return "every round timed out (" + rounds + " without an answer)";
  }
  if (failed.Total() == failed.exception && failed.exception >= report.rounds) {
    return "every answer was an exception response (" + rounds + " rounds)";
  }
  if (failed.Total() == failed.bad_frame && failed.bad_frame >= report.rounds) {
    return "every answer was garbled (" + rounds + " rounds)";
  }
  std::string text = "none of its " + rounds + " rounds published a reading";
  if (failed.Total() > 0) {
    text += ": " + std::to_string(failed.no_answer) + " without an answer, " +
            std::to_string(failed.bad_frame) + " garbled, " +
            std::to_string(failed.exception) + " exception responses";
  }
  if (!report.first_error.empty()) text += "; " + report.first_error;
  return text;
}

// The answer timeout of a device's link: its config's, else the link's
// default.
double TimeoutMsOf(const Json::Value& config) {
  const Json::Value& timeout = config["settings"]["link"]["timeout_ms"];
  return timeout.isNumeric() ? timeout.asDouble()
                             : standin::LinkSettings{}.timeout_ms;
}

}  // namespace

Outage PortDownOutage(const Gap& span, double run_end) {
  Outage outage;
  outage.from = span.from;
  outage.to = span.to;
  outage.cause = Cause::kPortDown;
  outage.open = span.to >= run_end;
  outage.down_ms = span.to - span.from;
  return outage;
}

std::vector<Gap> ModelBuilder::PortDownOf(const Device& device) const {
  std::vector<Gap> down;
  for (const BusReport& bus : run_.buses) {
    if (std::find(bus.devs.begin(), bus.devs.end(), device.report.dev) ==
        bus.devs.end()) {
      continue;
    }
    down.insert(down.end(), bus.down.begin(), bus.down.end());
  }
  if (device.port_failed) down.push_back({*device.port_failed, run_.end});
  return down;
}

Outage ModelBuilder::FailedRoundsOutage(const Device& device, size_t first,
                                        size_t last, double timeout_ms) const {
  const Failure& failure = device.failures[first];
  Outage outage;
  // Unavailable since the unanswered request was sent: its timeout before
  // the failure, and not before the reading ahead of it.
  outage.from = failure.t - timeout_ms;
  if (failure.readings_before > 0) {
    outage.from =
        std::max(outage.from, device.times[failure.readings_before - 1]);
  }
  outage.from = std::min(outage.from, failure.t);
  outage.open = failure.readings_before >= device.times.size();
  outage.to = outage.open ? std::max(run_.end, device.failures[last].t)
                          : device.times[failure.readings_before];
  outage.to = std::max(outage.to, outage.from);
  outage.cause = failure.cause;
  outage.code = failure.code;
  outage.rounds = last - first + 1;
  outage.first_round = failure.round;
  outage.last_round = device.failures[last].round;
  outage.down_ms = outage.to - outage.from;
  return outage;
}

std::vector<Outage> ModelBuilder::OutagesOf(const Device& device) const {
  std::vector<Outage> out;
  const std::vector<Gap> down = PortDownOf(device);
  out.reserve(down.size());
  for (const Gap& span : down) out.push_back(PortDownOutage(span, run_.end));
  const double timeout_ms = TimeoutMsOf(device.report.config);
  const auto in_down = [&](double t) {
    for (const Gap& span : down) {
      if (t >= span.from && t <= span.to) return true;
    }
    return false;
  };
  // Failures with no reading between them are one outage, until the next
  // reading.
  for (size_t i = 0; i < device.failures.size();) {
    const Failure& first = device.failures[i];
    size_t j = i;
    while (j + 1 < device.failures.size() &&
           device.failures[j + 1].readings_before == first.readings_before) {
      ++j;
    }
    if (!in_down(first.t)) {
      out.push_back(FailedRoundsOutage(device, i, j, timeout_ms));
    }
    i = j + 1;
  }
  std::stable_sort(
      out.begin(), out.end(),
      [](const Outage& a, const Outage& b) { return a.from < b.from; });
  return out;
}

std::string ModelBuilder::WhyNoReading(const Device& device) const {
  const DeviceReport& report = device.report;
  std::optional<std::string> never_opened;
  for (const BusReport& bus : run_.buses) {
    if (bus.never_opened && std::find(bus.devs.begin(), bus.devs.end(),
                                      report.dev) != bus.devs.end()) {
      never_opened = bus.first_failure;
    }
  }
  // A device of no line whose port failed before its first round.
  if (!never_opened && device.port_failed && report.rounds == 0) {
    never_opened = device.port_failed_why;
  }
  return NoReadingReason(report, report.outages, never_opened);
}

}  // namespace bench::report
