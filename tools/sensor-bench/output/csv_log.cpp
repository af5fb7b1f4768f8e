#include "tools/sensor-bench/output/csv_log.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string_view>

#include "tools/sensor-bench/shared/local_time.h"
#include "tools/sensor-bench/shared/usage_error.h"

namespace bench {

namespace {

// `text` with the controls a viewer of the file would act on (ESC starts a
// terminal's escape sequence) written as "\x1B"; a tab and line breaks stay,
// quoted as a cell's text.
std::string WithoutControls(const std::string& raw) {
  std::string text;
  text.reserve(raw.size());
  for (const char c : raw) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t' && c != '\r' && c != '\n') || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned{byte});
      text += escaped;
    } else {
      text += c;
    }
  }
  return text;
}

// A text cell: its controls escaped, a single quote before what a
// spreadsheet would read as a formula; quoted when it holds a comma, a
// quote or a line break.
std::string TextField(const std::string& raw) {
  const std::string text = WithoutControls(raw);
  const bool formula =
      !text.empty() &&
      std::string_view("=+-@\t\r").find(text.front()) != std::string::npos;
  std::string cell = formula ? "'" + text : text;
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string out = "\"";
  for (const char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// A number with `decimals` after the point; empty for none.
std::string Number(std::optional<double> value, int decimals = 2) {
  if (!value) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, *value);
  return text;
}

// A member of the event's fields: a number, or none.
std::optional<double> FieldNumber(const RunEvent& event, const char* key) {
  const Json::Value& value = event.fields[key];
  if (!value.isNumeric()) return std::nullopt;
  return value.asDouble();
}

// A member of the event's fields as a text cell; empty when it is no text.
std::string FieldText(const RunEvent& event, const char* key) {
  const Json::Value& value = event.fields[key];
  return TextField(value.isString() ? value.asString() : "");
}

bool IsAlarm(const RunEvent& event) {
  return event.kind == EventKind::kAlarmRaised ||
         event.kind == EventKind::kAlarmCleared;
}

std::string Devices(const RunEvent& event) {
  std::string devices;
  for (const unsigned int dev : event.devices) {
    devices += (devices.empty() ? "" : " ") + std::to_string(dev);
  }
  return TextField(devices);
}

// The columns in their order, each with the cell it takes of an event: the
// header and every row are read from this table.
struct Column {
  const char* name;
  std::string (*cell)(const RunEvent& event);
};

constexpr Column kColumns[] = {
    {"time",
     [](const RunEvent& event) { return LocalTimeText(event.wall, 3); }},
    {"device", Devices},
    {"temperature",
     [](const RunEvent& event) { return Number(event.temperature); }},
    {"humidity", [](const RunEvent& event) { return Number(event.humidity); }},
    {"registers",
     [](const RunEvent& event) { return TextField(event.registers); }},
    {"event",
     [](const RunEvent& event) { return TextField(EventName(event)); }},
    // A change report's signal, and the value it reports; an alarm's value.
    {"signal",
     [](const RunEvent& event) {
       return event.kind == EventKind::kChangeReport ? FieldText(event, "id")
                                                     : std::string();
     }},
    {"value",
     [](const RunEvent& event) {
       return event.kind == EventKind::kChangeReport || IsAlarm(event)
                  ? Number(FieldNumber(event, "value"))
                  : std::string();
     }},
    // An alarm's identifier, level and limit.
    {"alarm",
     [](const RunEvent& event) {
       return IsAlarm(event) ? FieldText(event, "id") : std::string();
     }},
    {"level",
     [](const RunEvent& event) {
       return IsAlarm(event) ? Number(FieldNumber(event, "level"), 0)
                             : std::string();
     }},
    {"limit",
     [](const RunEvent& event) {
       return IsAlarm(event) ? Number(FieldNumber(event, "limit"))
                             : std::string();
     }},
    // What the sensor measured when the spike filter held the reading.
    {"sensor_temperature",
     [](const RunEvent& event) {
       return event.kind == EventKind::kSpikeHeld
                  ? Number(FieldNumber(event, "sensor"))
                  : std::string();
     }},
    {"late_ms",
     [](const RunEvent& event) {
       return event.kind == EventKind::kLateFrame
                  ? Number(FieldNumber(event, "late_ms"), 1)
                  : std::string();
     }},
    {"exception",
     [](const RunEvent& event) {
       return event.kind == EventKind::kException
                  ? TextField(ExceptionCodeText(event))
                  : std::string();
     }},
};

}  // namespace

CsvLog::CsvLog(const std::string& path, OutputHealth& health)
    : path_(path), health_(health) {
  if (path.empty()) return;
  errno = 0;
  out_.open(path);
  if (!out_) throw UsageError(WithReason("cannot write CSV " + path));
  std::string header;
  for (const Column& column : kColumns) {
    header += (header.empty() ? "" : ",") + std::string(column.name);
  }
  Write(header + '\n');
}

void CsvLog::OnEvent(const RunEvent& event) {
  // A line's summary is the trace's, for the report.
  if (!out_.is_open() || event.kind == EventKind::kNote ||
      event.kind == EventKind::kLineSummary) {
    return;
  }
  std::string row;
  for (const Column& column : kColumns) {
    if (&column != &kColumns[0]) row += ',';
    row += column.cell(event);
  }
  Write(row + '\n');
}

void CsvLog::Write(const std::string& row) {
  if (!out_.good()) return;
  errno = 0;
  out_ << row;
  out_.flush();
  if (!out_) health_.Failed("CSV " + path_, WriteError());
}

}  // namespace bench
