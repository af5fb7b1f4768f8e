#include "tools/sensor-bench/record/capture.h"

#include <stdexcept>

#include "tools/sensor-bench/shared/hex.h"
#include "tools/sensor-bench/shared/local_time.h"
#include "tools/sensor-bench/shared/strict_json.h"
#include "tools/sensor-bench/shared/usage_error.h"

namespace bench {

namespace {

constexpr int kFormat = 1;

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
    case CaptureLine::Kind::kLine:
      return "line";
  }
  return "line";
}

}  // namespace

CaptureWriter::CaptureWriter(const std::string& path) {
  if (path.empty()) return;
  errno = 0;
  out_.open(path);
  if (!out_) throw UsageError(WithReason("cannot write capture " + path));
  Json::Value header;
  header["capture"] = "sensor-bench";
  header["format"] = kFormat;
  // The local time of time stamp 0, which a report dates the capture by.
  header["start"] = LocalTimeNow(6);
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
      out[key] = true;
      break;
    case CaptureLine::Kind::kTx:
    case CaptureLine::Kind::kRx:
      out["dev"] = line.dev;
      out[key] = HexOf(reinterpret_cast<const uint8_t*>(line.bytes.data()),
                       line.bytes.size());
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
  if (line.isMember("capture")) {
    if (line["format"] != kFormat) {
      throw std::invalid_argument("not a capture of format " +
                                  std::to_string(kFormat));
    }
    out.kind = CaptureLine::Kind::kLine;
    if (line["start"].isString()) out.event = line["start"].asString();
    return out;
  }
  if (!line["t"].isInt64() || line["t"].asInt64() < 0) {
    throw std::invalid_argument("\"t\" must be microseconds from 0");
  }
  out.t = std::chrono::microseconds(line["t"].asInt64());
  if (line["port"].isString()) out.port = line["port"].asString();
  for (const auto kind : {CaptureLine::Kind::kPoll, CaptureLine::Kind::kTx,
                          CaptureLine::Kind::kRx, CaptureLine::Kind::kExpire,
                          CaptureLine::Kind::kLine}) {
    const Json::Value& value = line[KeyOf(kind)];
    if (value.isNull()) continue;
    out.kind = kind;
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
    return out;
  }
  throw std::invalid_argument(
      "needs one of \"poll\", \"tx\", \"rx\", \"expire\", \"line\"");
}

}  // namespace bench
