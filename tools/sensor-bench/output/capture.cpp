#include "tools/sensor-bench/output/capture.h"

#include <cerrno>
#include <stdexcept>

#include "tools/sensor-bench/shared/hex.h"
#include "tools/sensor-bench/shared/local_time.h"
#include "tools/sensor-bench/shared/strict_json.h"
#include "tools/sensor-bench/shared/usage_error.h"

namespace bench {

namespace {

// Format 2 added the "slipped" line; a format 1 capture reads the same.
// Format 3 holds a Modbus TCP line's bytes as they went over TCP, where
// the formats before it held the RTU frames they stood for. Format 4 adds
// the interval, the rounds not sent while the line was down and the bytes
// of no transaction, from which a replay sums up each line. Format 5 adds
// "quiet" (the line fell quiet behind the answer in flight, which the
// master then took) and "not_quiet" (a round not sent: the line never fell
// quiet before it); before it, an answer was taken as soon as it was whole.
constexpr int kFormat = 5;

const char* KeyOf(CaptureRecord::Kind kind) {
  switch (kind) {
    case CaptureRecord::Kind::kPoll:
      return "poll";
    case CaptureRecord::Kind::kTx:
      return "tx";
    case CaptureRecord::Kind::kRx:
      return "rx";
    case CaptureRecord::Kind::kExpire:
      return "expire";
    case CaptureRecord::Kind::kSlipped:
      return "slipped";
    case CaptureRecord::Kind::kSkipped:
      return "skipped";
    case CaptureRecord::Kind::kPortDown:
      return "port_down";
    case CaptureRecord::Kind::kStray:
      return "stray";
    case CaptureRecord::Kind::kQuiet:
      return "quiet";
    case CaptureRecord::Kind::kNotQuiet:
      return "not_quiet";
    case CaptureRecord::Kind::kLine:
      return "line";
  }
  return "line";
}

// A time stamp of the capture: whole µs from 0 to kLongestCapture.
std::chrono::microseconds Microseconds(const Json::Value& value,
                                       const std::string& wrong) {
  if (!value.isInt64() || value.asInt64() < 0 ||
      value.asInt64() > kLongestCapture.count()) {
    throw std::invalid_argument(wrong + ", at most " +
                                std::to_string(kLongestCapture.count()) +
                                " (50 years)");
  }
  return std::chrono::microseconds(value.asInt64());
}

}  // namespace

CaptureWriter::CaptureWriter(const std::string& path,
                             WallClock::time_point start,
                             std::chrono::microseconds interval,
                             OutputHealth& health)
    : path_(path), health_(health) {
  if (path.empty()) return;
  errno = 0;
  out_.open(path);
  if (!out_) throw UsageError(WithReason("cannot write capture " + path));
  Json::Value header;
  header["capture"] = "sensor-bench";
  header["format"] = kFormat;
  // The local time of time stamp 0, which a report dates the capture by.
  header["start"] = LocalTimeText(start, 6);
  // What a line's busy share is of, in its summary.
  header["interval"] = static_cast<Json::Int64>(interval.count());
  WriteLine(header);
}

void CaptureWriter::WriteLine(const Json::Value& line) {
  if (!out_.good()) return;
  errno = 0;
  out_ << JsonLine(line) << '\n';
  out_.flush();
  if (!out_) health_.Failed("capture " + path_, WriteError());
}

void CaptureWriter::Write(const CaptureRecord& line) {
  if (!out_.is_open()) return;
  Json::Value out;
  out["t"] = static_cast<Json::Int64>(line.t.count());
  if (!line.port.empty()) out["port"] = line.port;
  const char* key = KeyOf(line.kind);
  switch (line.kind) {
    case CaptureRecord::Kind::kPoll:
    case CaptureRecord::Kind::kExpire:
    case CaptureRecord::Kind::kSkipped:
    case CaptureRecord::Kind::kPortDown:
    case CaptureRecord::Kind::kQuiet:
    case CaptureRecord::Kind::kNotQuiet:
      out["dev"] = line.dev;
      out[key] = true;
      break;
    case CaptureRecord::Kind::kStray:
      out[key] = static_cast<Json::UInt64>(line.count);
      break;
    case CaptureRecord::Kind::kTx:
    case CaptureRecord::Kind::kRx:
      out["dev"] = line.dev;
      out[key] = HexOf(reinterpret_cast<const uint8_t*>(line.bytes.data()),
                       line.bytes.size());
      break;
    case CaptureRecord::Kind::kSlipped:
      out["dev"] = line.dev;
      out[key] = static_cast<Json::Int64>(line.late.count());
      break;
    case CaptureRecord::Kind::kLine:
      out[key] = line.event;
      break;
  }
  WriteLine(out);
}

namespace {

// {"capture": "sensor-bench", "format": N, "start": "..."}
CaptureRecord ReadHeader(const Json::Value& line) {
  if (!line["format"].isInt() || line["format"].asInt() < 1 ||
      line["format"].asInt() > kFormat) {
    throw std::invalid_argument("not a capture of format 1 to " +
                                std::to_string(kFormat));
  }
  CaptureRecord out;
  out.kind = CaptureRecord::Kind::kLine;
  out.format = line["format"].asInt();
  if (line.isMember("start")) {
    const Json::Value& start = line["start"];
    if (!start.isString() || !FromLocalTimeText(start.asString())) {
      throw std::invalid_argument(
          "\"start\" must be a local time \"YYYY-MM-DD hh:mm:ss.ffffff\" "
          "from " +
          std::to_string(kFirstYearRead) + " to " +
          std::to_string(kLastYearRead));
    }
    out.event = start.asString();
  }
  if (line.isMember("interval")) {
    out.interval = Microseconds(line["interval"],
                                "\"interval\" must be microseconds between "
                                "a device's polls");
  }
  return out;
}

// The member of `kind` (not "line"), `value`, with the device it is of.
void ReadDeviceRecord(const Json::Value& line, const Json::Value& value,
                      CaptureRecord& out) {
  if (!line["dev"].isUInt()) {
    throw std::invalid_argument("\"dev\" must be a data id");
  }
  out.dev = line["dev"].asUInt();
  if (out.kind == CaptureRecord::Kind::kTx ||
      out.kind == CaptureRecord::Kind::kRx) {
    if (!value.isString()) {
      throw std::invalid_argument(std::string("\"") + KeyOf(out.kind) +
                                  "\" must be hex bytes");
    }
    out.bytes = BytesFromHex(value.asString());
  }
  if (out.kind == CaptureRecord::Kind::kSlipped) {
    out.late = Microseconds(value, "\"slipped\" must be microseconds late");
  }
}

}  // namespace

CaptureRecord ReadCaptureRecord(const Json::Value& line) {
  if (!line.isObject()) throw std::invalid_argument("must be a JSON object");
  if (line.isMember("capture")) return ReadHeader(line);
  CaptureRecord out;
  out.t = Microseconds(line["t"], "\"t\" must be microseconds from 0");
  if (line.isMember("port")) {
    if (!line["port"].isString()) {
      throw std::invalid_argument("\"port\" must be a port's name");
    }
    out.port = line["port"].asString();
  }
  for (const auto kind :
       {CaptureRecord::Kind::kPoll, CaptureRecord::Kind::kTx,
        CaptureRecord::Kind::kRx, CaptureRecord::Kind::kExpire,
        CaptureRecord::Kind::kSlipped, CaptureRecord::Kind::kSkipped,
        CaptureRecord::Kind::kPortDown, CaptureRecord::Kind::kStray,
        CaptureRecord::Kind::kQuiet, CaptureRecord::Kind::kNotQuiet,
        CaptureRecord::Kind::kLine}) {
    const Json::Value& value = line[KeyOf(kind)];
    if (value.isNull()) continue;
    out.kind = kind;
    if (kind == CaptureRecord::Kind::kStray) {
      if (!value.isUInt64()) {
        throw std::invalid_argument("\"stray\" must be a count of bytes");
      }
      out.count = value.asUInt64();
      return out;
    }
    if (kind != CaptureRecord::Kind::kLine) {
      ReadDeviceRecord(line, value, out);
      return out;
    }
    if (!value.isString()) {
      throw std::invalid_argument("\"line\" must be what the line did");
    }
    out.event = value.asString();
    return out;
  }
  throw std::invalid_argument(
      "needs one of \"poll\", \"tx\", \"rx\", \"expire\", \"slipped\", "
      "\"skipped\", \"port_down\", \"stray\", \"quiet\", \"not_quiet\", "
      "\"line\"");
}

}  // namespace bench
