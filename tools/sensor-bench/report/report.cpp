#include "tools/sensor-bench/report/report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include <json/reader.h>

#include "tools/sensor-bench/report/model.h"
#include "tools/sensor-bench/report/time_zone.h"
#include "tools/sensor-bench/shared/bench_config.h"
#include "tools/sensor-bench/shared/bounded_lines.h"
#include "tools/sensor-bench/shared/strict_json.h"
#include "tools/sensor-bench/shared/usage_error.h"
#include "tools/sensor-bench/shared/whole_file.h"

namespace bench {

namespace {

namespace fs = std::filesystem;

std::string ReadWhole(const std::string& path, const std::string& what) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(WithReason("cannot read " + what + path));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// How the JSON library writes a number beyond a double's range: the trace
// of a sensor that sent an infinite float holds it.
constexpr std::string_view kInfinity = "1e+9999";

// `text` with every number kInfinity outside strings written as the
// library's special float, "Infinity" (which only the reader of special
// floats takes).
std::string WithSpecialInfinity(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\' && i + 1 < text.size()) {
        out += c;
        out += text[++i];
        continue;
      }
      in_string = c != '"';
    } else if (c == '"') {
      in_string = true;
    } else if (text.compare(i, kInfinity.size(), kInfinity) == 0) {
      const size_t end = i + kInfinity.size();
      if (end == text.size() ||
          std::string_view(",]} \t\r").find(text[end]) != std::string::npos) {
        out += "Infinity";
        i = end - 1;
        continue;
      }
    }
    out += c;
  }
  return out;
}

// Strict JSON lines, one reader for all of them (a week's trace has
// millions).
class LineReader {
 public:
  LineReader() {
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    builder["stackLimit"] = kMaxNesting;
    reader_.reset(builder.newCharReader());
    builder["allowSpecialFloats"] = true;
    special_reader_.reset(builder.newCharReader());
  }
  Json::Value Parse(const std::string& text, const std::string& where) {
    Json::Value value;
    std::string errors;
    if (Parse(*reader_, text, value, errors, where)) return value;
    // A reading of infinity, as the bench's own trace writes it.
    std::string unused;
    if (text.find(kInfinity) != std::string::npos &&
        Parse(*special_reader_, WithSpecialInfinity(text), value, unused,
              where)) {
      return value;
    }
    while (!errors.empty() && errors.back() == '\n') errors.pop_back();
    throw UsageError(where + ": " + errors);
  }

 private:
  static bool Parse(Json::CharReader& reader, const std::string& text,
                    Json::Value& value, std::string& errors,
                    const std::string& where) {
    try {
      return reader.parse(text.data(), text.data() + text.size(), &value,
                          &errors);
    } catch (const Json::Exception& e) {
      throw UsageError(where + ": " + e.what());
    }
  }

  std::unique_ptr<Json::CharReader> reader_;
  std::unique_ptr<Json::CharReader> special_reader_;
};

bool Blank(const std::string& text) {
  return text.find_first_not_of(" \t\r") == std::string::npos;
}

// The host calls the page draws nothing of, as the trace writes them (keys
// in order, no spaces): skipped unread, since they are most of a trace.
bool Undrawn(const std::string& text) {
  static const char* const kPrefixes[] = {
      R"({"call":"Reset")",
      R"({"call":"CheckThreshold")",
      R"({"call":"DoBatchCheckThreshold")",
      R"({"call":"SaveDeviceHistory")",
      R"({"call":"modbus_read_registers")",
      R"({"call":"modbus_read_input_registers")",
      R"({"call":"RefreshStatus")",
      R"({"call":"InitSetting")",
  };
  if (text.compare(0, 9, R"({"call":")") != 0) return false;
  for (const char* prefix : kPrefixes) {
    if (text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0) {
      return true;
    }
  }
  return false;
}

void ReadTrace(std::istream& in, const std::string& name,
               report::ModelBuilder& model) {
  LineReader reader;
  std::string text;
  BoundedLines lines(in, name);
  while (lines.Next(text)) {
    if (Blank(text) || Undrawn(text)) continue;
    const std::string where = lines.Where();
    try {
      model.Add(reader.Parse(text, where));
    } catch (const std::invalid_argument& e) {
      throw UsageError(where + ": " + e.what());
    } catch (const Json::Exception& e) {
      // A member the model reads as a text, a number or a list is not one.
      throw UsageError(where + ": a member of the wrong type (" +
                       std::string(e.what()) + ")");
    }
  }
  if (in.bad()) throw std::runtime_error(WithReason("cannot read " + name));
}

// The page, whole or not at all (an earlier page stays as it was).
void WritePageFile(const std::string& output, const report::Page& page) {
  std::ostringstream text;
  report::WritePage(text, page);
  WriteWholeFile(output, text.str(), "report");
}

// Whether the input is a capture, which starts with its header; anything
// else is a trace. Leaves `in` at its start.
bool IsCapture(std::ifstream& in, const std::string& name) {
  std::string first;
  BoundedLines lines(in, name);
  while (lines.Next(first) && Blank(first)) {
  }
  bool capture = false;
  if (!first.empty()) {
    Json::Value header;
    Json::Reader().parse(first, header, false);
    capture = header.isObject() && header.isMember("capture");
  }
  in.clear();
  in.seekg(0);
  return capture;
}

// The input read into the page: its kind, devices and run, and the zone
// of its times. `dated`: false for a capture that records no start.
// Returns the exit code of a capture's replay, 0 for a trace.
int ReadInput(const ReportOptions& options, const CaptureReplay& replay_capture,
              report::Page& page, bool& dated) {
  errno = 0;
  std::ifstream in(options.input);
  if (!in) throw std::runtime_error(WithReason("cannot read " + options.input));
  const bool capture = IsCapture(in, options.input);
  page.kind = capture ? "capture" : "trace";

  std::optional<BenchConfig> config;
  if (!options.config.empty()) config = LoadConfig(options.config);
  report::ModelBuilder model;
  if (config) {
    for (const DeviceEntry& entry : config->devices) {
      model.SetConfig(entry.data_id, EntryJson(entry));
    }
  }
  int exit_code = 0;
  dated = true;
  if (capture) {
    if (!config) {
      throw UsageError(options.input +
                       " is a capture, which records no config: give the "
                       "run's with --config CONFIG");
    }
    // The replay's trace lines are those of a run of today's format.
    Json::Value format;
    format["trace"] = "sensor-bench";
    format["format"] = 2;
    model.Add(format);
    dated = false;
    exit_code = replay_capture(
        in, *config,
        [&](const Json::Value& line, std::optional<double> time_ms) {
          model.Add(line, time_ms);
        },
        dated);
  } else {
    ReadTrace(in, options.input, model);
  }
  page.devices = model.Finish();
  page.run = model.run();
  // A capture that records no start counts from 1970: no zone to name.
  if (dated) page.zone = report::ZoneText(page.run.start, page.run.end);
  return exit_code;
}

// The lines saying what the page holds and where it went.
void SayWritten(FILE* said, const ReportOptions& options,
                const report::Page& page, bool dated, int exit_code) {
  unsigned long long rounds = 0;
  unsigned long long readings = 0;
  for (const report::DeviceReport& device : page.devices) {
    rounds += device.rounds;
    readings += device.readings;
  }
  std::fprintf(said,
               "report: %zu device(s), %llu rounds, %llu readings from %s %s\n",
               page.devices.size(), rounds, readings, page.kind.c_str(),
               options.input.c_str());
  if (!dated) {
    std::fprintf(said,
                 "report: the capture records no start time; its times count "
                 "from 1970-01-01 00:00:00\n");
  }
  if (exit_code != 0) {
    std::fprintf(said,
                 "report: the devices did not send what the capture holds "
                 "(is --config the run's?)\n");
  }
  std::fprintf(said, "report: wrote %s\n", options.output.c_str());
  std::fflush(said);
}

}  // namespace

int Report(const ReportOptions& options, FILE* said,
           const CaptureReplay& replay_capture) {
  report::Page page;
  page.input = fs::path(options.input).filename().string();
  page.version = options.version;
  page.script = ReadWhole(options.dygraphs, "the charting library ");
  fs::path style = options.dygraphs;
  style.replace_extension(".css");
  page.style = ReadWhole(style.string(), "the charting library's style ");

  bool dated = true;
  const int exit_code = ReadInput(options, replay_capture, page, dated);
  WritePageFile(options.output, page);
  SayWritten(said, options, page, dated, exit_code);
  return exit_code;
}

}  // namespace bench
