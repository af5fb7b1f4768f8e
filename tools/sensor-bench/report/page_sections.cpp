// `sensor-bench report`: the page's sections: the buses, and each device's
// summary, active alarms, charts' places, timeline of outages, lists and
// config, as HTML with everything from the input escaped.
#include "tools/sensor-bench/report/page_parts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/sensor-bench/shared/settings_view.h"

namespace bench::report::page_parts {

namespace {

// Goes under each chart exactly as it stands, unescaped, so nothing from the input may be worked
// into it.
constexpr const char* kLegend = R"HTML(<div class="legend">
<span><i class="swatch" style="border-color:#c62828;border-top-style:dashed"></i>alarm limit</span>
<span><i class="swatch" style="border-color:#2e7d32;border-top-style:dotted"></i>recovery value</span>
<span><i class="band level-1"></i><i class="band level-2"></i><i class="band level-3"></i>alarm active (level 1, 2, 3 and above)</span>
<span><i class="band unavailable"></i>unavailable: no reading</span>
<span><i class="tick" style="background:#7b1fa2"></i>refused frame</span>
<span><i class="dot" style="background:#d81b60"></i>held spike: the sensor's own value (&#9650; above the axis)</span>
<span><i class="diamond"></i>change report</span>
</div>
)HTML";

// Gives HTML, not plain text: NaN, the model's missing value, and infinities become a dash entity,
// which EscapeHtml would turn into visible letters. `format` must take exactly one double.
std::string Number(double value, const char* format = "%.2f") {
  if (!std::isfinite(value)) return "&ndash;";
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Both texts are written as they are, so that callers can pass entities and links. Text from the
// input must therefore go through EscapeHtml before it gets here.
void Row(std::ostream& out, const std::string& name, const std::string& value) {
  out << "<tr><th>" << name << "</th><td class=\"n\">" << value
      << "</td></tr>\n";
}

std::string Count(uint64_t n) { return std::to_string(n); }

// "v11, mode 5, port emulated:room", from the config entry.
std::string DeviceLine(const DeviceReport& device) {
  // The result is plain text that can hold the config's port name; WriteDevice escapes the whole
  // line. Version 11, mode 5 and port "emulated:room" give "sensor version 11, reporting mode 5,
  // port emulated:room".
  if (device.config.isNull()) return "config not recorded";
  const Json::Value& settings = device.config["settings"];
  std::string text =
      "sensor version " + std::to_string(SensorVersion(settings)) +
      ", reporting mode " + std::to_string(ReportingModeOf(settings));
  // A config without a port yields a null value here, which is no string, so the part is left out
  // instead of asString() being asked of it.
  if (device.config["port"].isString()) {
    text += ", port " + device.config["port"].asString();
  }
  if (Simulated(settings)) text += ", simulated";
  return text;
}

// Four tables in one block: what became of the rounds, the line's events, the statistics of the
// readings, and the times. They count by different rules, so their figures need not add up across
// tables.
void WriteSummary(std::ostream& out, const DeviceReport& device) {
  out << "<div class=\"tables\">\n<table class=\"summary\">\n";
  out << "<tr><th></th><th>count</th></tr>\n";
  Row(out, "rounds", Count(device.rounds));
  Row(out, "readings", Count(device.readings));
  // Each round without a reading once, under its cause.
  Row(out, "failed rounds: no answer", Count(device.failed.no_answer));
  Row(out, "failed rounds: garbled answer", Count(device.failed.bad_frame));
  Row(out, "failed rounds: exception response", Count(device.failed.exception));
  Row(out, "errors (operations that threw)", Count(device.errors));
  Row(out, "spikes held", Count(device.spikes));
  Row(out, "alarm changes (raised or cleared)", Count(device.alarm_changes));
  Row(out, "change reports", Count(device.change_reports));
  out << "</table>\n<table class=\"summary\">\n"
      << "<tr><th>line events, as the run's summary counts them</th>"
         "<th>count</th></tr>\n";
  // Counts events, not rounds: a round with a garbled answer adds to both rows of this table, but
  // to just one of the failed-round rows above. Timeouts can thus exceed the rounds without an
  // answer.
  Row(out, "timeouts (no answer)", Count(device.timeouts));
  Row(out, "refused frames (bad, late, exception)", Count(device.refused));
  out << "<tr><td colspan=\"2\" class=\"note\">a garbled answer is "
         "followed<br>by its round's timeout</td></tr>\n";
  out << "</table>\n<table class=\"summary\">\n"
      << "<tr><th></th><th>minimum</th><th>mean</th><th>maximum</th></tr>\n";
  // With no reading counted, min, max and Mean() are not looked at and dashes are shown, so an
  // empty Stats never passes for a measured value. `name` is markup, as its degree sign is an
  // entity.
  const auto stats = [&](const char* name, const Stats& s) {
    const bool any = s.count > 0;
    out << "<tr><th>" << name << "</th><td class=\"n\">"
        << (any ? Number(s.min) : "&ndash;") << "</td><td class=\"n\">"
        << (any ? Number(s.Mean()) : "&ndash;") << "</td><td class=\"n\">"
        << (any ? Number(s.max) : "&ndash;") << "</td></tr>\n";
  };
  stats("temperature (&deg;C)", device.temperature);
  stats("humidity (%RH)", device.humidity);
  out << "</table>\n<table class=\"summary\">\n";
  // Without a reading, `first` and `last` name no moment, and TimeText would still print a date
  // for them.
  if (device.readings > 0) {
    Row(out, "first reading", TimeText(device.first));
    Row(out, "last reading", TimeText(device.last));
  }
  if (device.longest_gap) {
    Row(out, "longest gap between readings",
        Duration(device.longest_gap->to - device.longest_gap->from) + " (" +
            TimeText(device.longest_gap->from) + " to " +
            TimeText(device.longest_gap->to) + ")");
  }
  // Sums the device's full list of outages, not the reduced one drawn on the timeline. Outages of
  // 60000 ms and 5000 ms read as "00:01:05 in 2 spans".
  double unavailable = 0;
  for (const Outage& outage : device.outages) unavailable += outage.down_ms;
  if (!device.outages.empty()) {
    Row(out, "unavailable (no reading)",
        Duration(unavailable) + " in " + Count(device.outages.size()) +
            (device.outages.size() == 1 ? " span" : " spans"));
  }
  out << "</table>\n</div>\n";
}

// "level 2 alarm 911643001001 (温度) raised 2026-12-18 02:51:28, still
// active": said above the charts, since it is what the owner must act on.
void WriteActiveAlarms(std::ostream& out, const DeviceReport& device) {
  // Looks through all alarm spans, past the kRowsListed rows at which WriteAlarmSpans stops, so an
  // alarm still active is named even when its row is cut. The style class stops at 3 while the
  // text keeps the real level: level 5 gets class level-3 and reads "level 5".
  for (const AlarmSpan& span : device.alarm_spans) {
    if (!span.active_at_end) continue;
    out << "<p class=\"active-alarm level-" << std::min(span.level, 3)
        << "\">level " << span.level << " alarm " << EscapeHtml(span.id) << " ("
        << EscapeHtml(span.signal) << ") raised " << TimeText(span.from)
        << ", still active</p>\n";
  }
}

// A Cause without a case of its own reads as "no answer". Because of the default, compilers do not
// warn when a new enumerator is left out here.
const char* CauseText(Cause cause) {
  switch (cause) {
    case Cause::kBadFrame:
      return "garbled answer";
    case Cause::kException:
      return "exception response";
    case Cause::kPortDown:
      return "port down";
    default:
      return "no answer";
  }
}

// A line across the run: the spans it was unavailable, each saying what and
// how long on hover.
void WriteTimeline(std::ostream& out, const RunReport& run,
                   const std::vector<Outage>& spans, const char* what) {
  // At least 1 ms, so that a run whose start and end coincide does not divide by zero below.
  const double length = std::max(run.end - run.start, 1.0);
  out << "<div class=\"timeline\" role=\"img\" aria-label=\"" << what << "\">";
  for (const Outage& span : spans) {
    // An outage can start before the run does, as a failed round's timeout is subtracted from its
    // time; clamping keeps the mark on the bar. In a run of 1000000 ms, an outage from 250000 to
    // 300000 gets left 25.000% and width 5.000%.
    const double left = std::clamp((span.from - run.start) / length, 0.0, 1.0);
    const double right = std::clamp((span.to - run.start) / length, 0.0, 1.0);
    char style[96];
    // A mark is at least 0.2% wide so that a short outage stays visible and can be hovered: 10 s
    // in a day would be about 0.012%. Position and width are thus for the eye; the title holds the
    // real times.
    std::snprintf(style, sizeof style, "left:%.3f%%;width:%.3f%%", left * 100,
                  std::max(right - left, 0.002) * 100);
    // The class carries the enum's number, so reordering Cause changes which style each cause
    // gets.
    out << "<i class=\"down cause-" << static_cast<int>(span.cause)
        << "\" style=\"" << style << "\" title=\"" << CauseText(span.cause);
    // One mark can stand for several outages, and its title then says how many. The duration
    // printed is the span's own down_ms, not one worked out from the mark's ends.
    if (span.count > 1) out << ", " << span.count << " spans";
    out << ": " << Duration(span.down_ms) << " from " << TimeText(span.from)
        << (span.open ? " to the end of the run" : " to " + TimeText(span.to))
        << "\"></i>";
  }
  out << "</div>\n<div class=\"timeline-axis\"><span>" << TimeText(run.start)
      << "</span><span>" << TimeText(run.end) << "</span></div>\n";
}

// The heading counts all spans while the rows stop at kRowsListed, with a note when some are left
// out. The table's id and each row's data-row, the index into alarm_spans, identify a row by
// device and position.
void WriteAlarmSpans(std::ostream& out, const DeviceReport& device) {
  if (device.alarm_spans.empty()) return;
  out << "<details open><summary>alarms (" << device.alarm_spans.size()
      << ")</summary>\n<table class=\"alarms\" id=\"alarms-" << device.dev
      << "\">\n<tr><th>level</th><th>alarm</th><th>signal</th><th>raised</th>"
         "<th>cleared</th><th>active for</th><th>value</th><th>limit</th>"
         "<th>text</th></tr>\n";
  for (size_t i = 0; i < device.alarm_spans.size() && i < kRowsListed; ++i) {
    const AlarmSpan& span = device.alarm_spans[i];
    // `to` must hold a time even for an alarm still active, since "active for" is worked out from
    // it. Value and limit use %g, so 23.5 stays "23.5", and a missing one becomes a dash.
    out << "<tr data-row=\"" << i << "\"><td>" << span.level << "</td><td>"
        << EscapeHtml(span.id) << "</td><td>" << EscapeHtml(span.signal)
        << "</td><td>" << TimeText(span.from) << "</td><td>"
        << (span.active_at_end ? std::string("still active")
                               : TimeText(span.to))
        << "</td><td class=\"n\">" << Duration(span.to - span.from)
        << "</td><td class=\"n\">" << Number(span.value, "%g")
        << "</td><td class=\"n\">" << Number(span.limit, "%g") << "</td><td>"
        << EscapeHtml(span.text) << "</td></tr>\n";
  }
  out << "</table>\n";
  if (device.alarm_spans.size() > kRowsListed) {
    out << "<p class=\"note\">the first " << kRowsListed << " of "
        << device.alarm_spans.size() << " are listed</p>\n";
  }
  out << "</details>\n";
}

// The rows have no limit of their own: the model must have put just the first kRowsListed reports
// into change_reports_listed, or the note below would be untrue. The heading and the note use the
// full count.
void WriteChangeReports(std::ostream& out, const DeviceReport& device) {
  if (device.change_reports == 0) return;
  out << "<details><summary>change reports (" << device.change_reports
      << ")</summary>\n<table class=\"alarms\" id=\"changes-" << device.dev
      << "\">\n<tr><th>time</th><th>signal</th><th>value</th></tr>\n";
  for (size_t i = 0; i < device.change_reports_listed.size(); ++i) {
    const ChangeReport& change = device.change_reports_listed[i];
    out << "<tr data-row=\"" << i << "\"><td>" << TimeText(change.t)
        << "</td><td>" << EscapeHtml(change.id) << "</td><td class=\"n\">"
        << Number(change.value) << "</td></tr>\n";
  }
  out << "</table>\n";
  if (device.change_reports > kRowsListed) {
    out << "<p class=\"note\">the first " << kRowsListed << " of "
        << device.change_reports << " are listed</p>\n";
  }
  out << "</details>\n";
}

// Lists single raised and cleared events, where WriteAlarmSpans pairs them into spans. The cap of
// 100 is its own, but the note compares it with all changes: 250 changes give 100 rows and "the
// first 100 of 250 are listed".
void WriteAlarms(std::ostream& out, const DeviceReport& device) {
  if (device.alarms_shown.empty()) return;
  constexpr size_t kRows = 100;
  out << "<details><summary>alarm changes (" << device.alarm_changes
      << ")</summary>\n<table class=\"alarms\">\n"
      << "<tr><th>time</th><th>change</th><th>level</th><th>alarm</th>"
         "<th>signal</th><th>text</th></tr>\n";
  for (size_t i = 0; i < device.alarms_shown.size() && i < kRows; ++i) {
    const AlarmMark& alarm = device.alarms_shown[i];
    out << "<tr><td>" << TimeText(alarm.t) << "</td><td>"
        << (alarm.raised ? "raised" : "cleared") << "</td><td>" << alarm.level
        << "</td><td>" << EscapeHtml(alarm.id) << "</td><td>"
        << EscapeHtml(alarm.signal) << "</td><td>" << EscapeHtml(alarm.text)
        << "</td></tr>\n";
  }
  out << "</table>\n";
  if (device.alarm_changes > kRows) {
    out << "<p class=\"note\">the first " << kRows << " of "
        << device.alarm_changes << " are listed</p>\n";
  }
  out << "</details>\n";
}

}  // namespace

// The section's id is what the device links in WriteBuses point to, so both must spell it alike. A
// device with no reading gets a reason and a timeline in place of charts; the alarm lists and
// config follow in either case.
void WriteDevice(std::ostream& out, const DeviceReport& device,
                 const RunReport& run) {
  out << "<section class=\"device\" id=\"dev-" << device.dev << "\">\n<h2>dev "
      << device.dev << "</h2>\n<p class=\"meta\">"
      << EscapeHtml(DeviceLine(device)) << "</p>\n";
  WriteActiveAlarms(out, device);
  WriteSummary(out, device);
  if (device.readings == 0) {
    // The reason can quote an error text from the input, so it is escaped here, once and whole.
    out << "<p class=\"no-reading\">No reading: "
        << EscapeHtml(device.no_reading_reason) << ".</p>\n";
    // A five-hundredth of the run is the same 0.2% that WriteTimeline draws as its narrowest mark;
    // for a day that is 172800 ms. Change the two together.
    WriteTimeline(
        out, run,
        ReduceOutages(device.outages, (run.end - run.start) / 500, 500),
        "the device's rounds over the run");
  } else {
    // These boxes stay empty here. The chart data names the same ids through ChartId, such as
    // "chart-3-humidity" for dev 3, so a key changed here must change there too.
    for (const char* key : {"temperature", "humidity"}) {
      out << "<div class=\"chart\" id=\"" << ChartId(device, key)
          << "\"></div>\n"
          << kLegend;
    }
    out << "<p class=\"note\">";
    // Above zero, bucket_ms means the charts hold only the extremes of each bucket, and the reader
    // is told so because the summary's figures come from all readings. 60000 reads as "00:01:00".
    if (device.bucket_ms > 0) {
      out << "Shown: the lowest and highest reading of every "
          << Duration(device.bucket_ms)
          << " (the summary counts every reading). ";
    }
    out << "Drag to zoom into a time span (both charts follow), "
           "double-click to zoom out, shift-drag to pan.";
    if (device.alarms_not_shown > 0) {
      out << " The last " << device.alarms_not_shown
          << " alarm changes are not drawn.";
    }
    out << "</p>\n";
  }
  WriteAlarmSpans(out, device);
  WriteAlarms(out, device);
  WriteChangeReports(out, device);
  out << "<details><summary>config</summary>\n<pre class=\"config\">";
  if (device.config.isNull()) {
    out << "The input does not record this device's config; give it with "
           "--config CONFIG.";
  } else {
    // ConfigText gives bare JSON, whose strings may hold < or &, so escaping has to come after it.
    out << EscapeHtml(ConfigText(device.config));
  }
  out << "</pre>\n</details>\n</section>\n";
}

// A run without buses gets no section at all, not an empty heading.
void WriteBuses(std::ostream& out, const Page& page) {
  if (page.run.buses.empty()) return;
  out << "<section class=\"buses\">\n<h2>buses</h2>\n";
  for (const BusReport& bus : page.run.buses) {
    out << "<h3>" << EscapeHtml(bus.name)
        << "</h3>\n<table class=\"summary\">\n";
    // Built as markup, which Row passes through; only numbers go into it, so there is nothing to
    // escape.
    std::string devices;
    for (const unsigned int dev : bus.devs) {
      if (!devices.empty()) devices += ", ";
      devices += "<a href=\"#dev-" + std::to_string(dev) + "\">" +
                 std::to_string(dev) + "</a>";
    }
    Row(out, "devices", devices);
    // These figures exist only when the input holds the bus's summary; otherwise one row says so,
    // instead of zeros that would look measured.
    if (bus.summarised) {
      Row(out, "transactions", Count(bus.transactions));
      // A line whose bytes took no real line's time has no wire time.
      const bool timed = std::isfinite(bus.wire_ms);
      Row(out, "wire time",
          timed ? Duration(bus.wire_ms) : std::string("not timed"));
      Row(out, "waiting out timeouts", Duration(bus.timeouts_ms));
      // A share that is not finite has two meanings: on a timed line there was no interval to
      // divide by, on an untimed one there was no wire time. A share of 0.125 prints as "12.5 %".
      Row(out, "busy share of the interval",
          std::isfinite(bus.busy_share)
              ? Number(bus.busy_share * 100, "%.1f") + " % (interval " +
                    Duration(bus.interval_ms) + ")"
              : std::string(timed ? "back to back (no interval)"
                                  : "not timed"));
    } else {
      Row(out, "transactions, wire time", "not recorded in the input");
    }
    Row(out, "port failures", Count(bus.port_failures));
    if (bus.reopen_failures > 0) {
      Row(out, "failed reopenings", Count(bus.reopen_failures));
    }
    // Row does not escape, so the failure's text is escaped here.
    if (bus.never_opened) {
      Row(out, "port",
          bus.first_failure.empty()
              ? "never opened"
              : "never opened: " + EscapeHtml(bus.first_failure));
    }
    out << "</table>\n";
    // Each gap becomes one mark, without the reduction used for devices. A gap reaching the run's
    // end is marked open and reads "to the end of the run"; a port that was never down still gets
    // its bar, with no marks.
    std::vector<Outage> down;
    for (const Gap& span : bus.down) {
      down.push_back(PortDownOutage(span, page.run.end));
    }
    WriteTimeline(out, page.run, down, "the port's state over the run");
  }
  out << "</section>\n";
}

}  // namespace bench::report::page_parts
