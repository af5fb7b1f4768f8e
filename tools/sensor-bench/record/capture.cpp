/*
 * Writes a capture as one JSON object per line and reads such objects back into CaptureLine
 * values. Both directions take the key that names a line's kind from KeyOf, so a renamed key
 * changes in both at once, and older files then no longer match. ReadCaptureLine keeps no state
 * between lines, so it does not check that the header comes first or that times rise.
 */
#include "tools/sensor-bench/record/capture.h"

#include <stdexcept>

#include "tools/sensor-bench/shared/hex.h"
#include "tools/sensor-bench/shared/local_time.h"
#include "tools/sensor-bench/shared/strict_json.h"
#include "tools/sensor-bench/shared/usage_error.h"

namespace bench {

namespace {

// Format 2 added the "slipped" line; a format 1 capture reads the same.
// Format 3 holds a Modbus TCP line's bytes as they went over TCP, where
// the formats before it held the RTU frames they stood for.
constexpr int kFormat = 3;

const char* KeyOf(CaptureLine::Kind kind) {
  switch (kind) {
    case CaptureLine::Kind::kPoll:
      return "poll";
    case CaptureLine::Kind::kTx:
      return "tx";
    case CaptureLine::Kind::kRx:
      return "rx";
    case CaptureLine::Kind::kExpire:
      return "expire";
    case CaptureLine::Kind::kSlipped:
      return "slipped";
    case CaptureLine::Kind::kLine:
      return "line";
  }
  return "line";
}

}  // namespace

CaptureWriter::CaptureWriter(const std::string& path,
                             WallClock::time_point start) {
  // With an empty path the file stays closed, and Write then returns without doing anything.
  if (path.empty()) return;
  errno = 0;
  out_.open(path);
  if (!out_) throw UsageError(WithReason("cannot write capture " + path));
  Json::Value header;
  header["capture"] = "sensor-bench";
  header["format"] = kFormat;
  // The local time of time stamp 0, which a report dates the capture by.
  header["start"] = LocalTimeText(start, 6);
  // Not flushed here; the header reaches the file with the first Write or when the stream closes.
  out_ << JsonLine(header) << '\n';
}

void CaptureWriter::Write(const CaptureLine& line) {
  if (!out_.is_open()) return;
  Json::Value out;
  out["t"] = static_cast<Json::Int64>(line.t.count());
  if (!line.port.empty()) out["port"] = line.port;
  const char* key = KeyOf(line.kind);
  switch (line.kind) {
    case CaptureLine::Kind::kPoll:
    case CaptureLine::Kind::kExpire:
      out["dev"] = line.dev;
      // The value only marks the kind. The reader accepts anything but null here.
      out[key] = true;
      break;
    case CaptureLine::Kind::kTx:
    case CaptureLine::Kind::kRx:
      out["dev"] = line.dev;
      out[key] = HexOf(reinterpret_cast<const uint8_t*>(line.bytes.data()),
                       line.bytes.size());
      break;
    case CaptureLine::Kind::kSlipped:
      out["dev"] = line.dev;
      out[key] = static_cast<Json::Int64>(line.late.count());
      break;
    case CaptureLine::Kind::kLine:
      out[key] = line.event;
      break;
  }
  out_ << JsonLine(out) << '\n';
  out_.flush();
}

CaptureLine ReadCaptureLine(const Json::Value& line) {
  if (!line.isObject()) throw std::invalid_argument("must be a JSON object");
  CaptureLine out;
  // Tested before "t" because a header has no "t" and would be refused below. It comes back as a
  // kLine entry with `format` set and the start time in `event`.
  if (line.isMember("capture")) {
    if (!line["format"].isInt() || line["format"].asInt() < 1 ||
        line["format"].asInt() > kFormat) {
      throw std::invalid_argument("not a capture of format 1 to " +
                                  std::to_string(kFormat));
    }
    out.kind = CaptureLine::Kind::kLine;
    out.format = line["format"].asInt();
    if (line["start"].isString()) out.event = line["start"].asString();
    return out;
  }
  // A missing "t" reads as null, fails isInt64 and is refused just like a negative one.
  if (!line["t"].isInt64() || line["t"].asInt64() < 0) {
    throw std::invalid_argument("\"t\" must be microseconds from 0");
  }
  out.t = std::chrono::microseconds(line["t"].asInt64());
  if (line["port"].isString()) out.port = line["port"].asString();
  // The first key with a value decides the kind, so a line holding both "poll" and "tx" is read as
  // a poll and its bytes are ignored.
  for (const auto kind :
       {CaptureLine::Kind::kPoll, CaptureLine::Kind::kTx,
        CaptureLine::Kind::kRx, CaptureLine::Kind::kExpire,
        CaptureLine::Kind::kSlipped, CaptureLine::Kind::kLine}) {
    const Json::Value& value = line[KeyOf(kind)];
    if (value.isNull()) continue;
    out.kind = kind;
    // Returns before the "dev" check, since Write gives a line of this kind no device.
    if (kind == CaptureLine::Kind::kLine) {
      out.event = value.asString();
      return out;
    }
    if (!line["dev"].isUInt()) {
      throw std::invalid_argument("\"dev\" must be a data id");
    }
    out.dev = line["dev"].asUInt();
    if (kind == CaptureLine::Kind::kTx || kind == CaptureLine::Kind::kRx) {
      if (!value.isString()) {
        throw std::invalid_argument(std::string("\"") + KeyOf(kind) +
                                    "\" must be hex bytes");
      }
      out.bytes = BytesFromHex(value.asString());
    }
    if (kind == CaptureLine::Kind::kSlipped) {
      // Zero is accepted: {"t": 5000000, "dev": 7, "slipped": 0} reads as device 7, 0 µs late at 5
      // s.
      if (!value.isInt64() || value.asInt64() < 0) {
        throw std::invalid_argument("\"slipped\" must be microseconds late");
      }
      out.late = std::chrono::microseconds(value.asInt64());
    }
    return out;
  }
  // Also reached when the only kind key present holds null.
  throw std::invalid_argument(
      "needs one of \"poll\", \"tx\", \"rx\", \"expire\", \"slipped\", "
      "\"line\"");
}

}  // namespace bench
