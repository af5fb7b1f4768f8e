// Received bytes. The text-line sensor's lines are assembled and parsed
// here; every other sensor's bytes go to the host's Modbus layer as they are.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "device/acquisition/sensor_versions.h"
#include "device/diagnostic_texts.h"
#include "device/general_temp_humid.h"

namespace {

constexpr unsigned char kRecordStart = 'T';
constexpr unsigned char kLineFeed = '\n';
constexpr unsigned char kCarriageReturn = '\r';
// "Te", the carriage return and the line feed leave room for at least one
// more byte.
constexpr uint32_t kShortestRecord = 5;

}  // namespace

int GeneralTempHumid::process(unsigned char* buf, unsigned int len) {
  if (!acquisition::SensorVersionOf(version_).text_lines) {
    return SPModbus::process(buf, len);
  }
  if (!CollectLineBytes(buf, len)) {
    // More than a buffer without a complete line: start afresh.
    rx_len_ = 0;
    step_ = 0;
    return 0;
  }
  if (!TextLineComplete()) return 1;

  const std::string line(reinterpret_cast<const char*>(rx_buf_), rx_len_);
  rx_len_ = 0;
  // A line in which nothing matched is no reading: publishing the previous
  // values under a fresh time stamp would pass a failed read off as a new
  // measurement.
  if (!ParseTextLine(line)) return 0;
  RoundDone();
  return 0;
}

// An empty buffer takes a chunk from its first "T" up to, not including, the
// next line feed; a buffer being collected takes the chunk through its first
// line feed. Bytes after that line feed are dropped. False when the bytes
// would not fit; nothing is stored then.
bool GeneralTempHumid::CollectLineBytes(const unsigned char* chunk,
                                        unsigned int len) {
  const unsigned char* begin = chunk;
  const unsigned char* end = chunk + len;
  if (rx_len_ == 0) {
    begin = std::find(chunk, end, kRecordStart);
    if (begin == end) return true;
    end = std::find(begin, end, kLineFeed);
  } else {
    end = std::find(begin, end, kLineFeed);
    if (end != chunk + len) ++end;  // the line feed ends the line
  }
  const auto count = static_cast<uint32_t>(end - begin);
  if (rx_len_ > kRxBufferSize || count > kRxBufferSize - rx_len_) return false;
  std::copy(begin, end, rx_buf_ + rx_len_);
  rx_len_ += count;
  return true;
}

bool GeneralTempHumid::TextLineComplete() const {
  return rx_len_ >= kShortestRecord && rx_buf_[rx_len_ - 1] == kLineFeed &&
         rx_buf_[rx_len_ - 2] == kCarriageReturn && rx_buf_[0] == 'T' &&
         rx_buf_[1] == 'e';
}

// Takes the first temperature and the first humidity field of the record.
// A value that is not found, or a temperature whose sign is neither "+" nor
// "-", leaves the record's value as it was. True when either field matched.
bool GeneralTempHumid::ParseTextLine(const std::string& line) {
  namespace texts = diagnostic_texts;
  const auto say = [this](const std::string& text) {
    Say(text + "\n", diagnostics::Flush::kNow);
  };
  say(texts::kTextLine + line);

  boost::smatch temperature;
  const bool temperature_found =
      boost::regex_search(line, temperature, temperature_pattern_);
  if (temperature_found) {
    const std::string sign = temperature[1].str();
    say(texts::kTemperatureSign + sign);
    const double number = std::atof(temperature[2].str().c_str());
    if (sign == "+") {
      data_.temperature = static_cast<float>(number);
    } else if (sign == "-") {
      data_.temperature = static_cast<float>(0.0 - number);
    } else {
      say(texts::kTextLine + line);
    }
  } else {
    say(texts::kNoTemperature);
  }

  boost::smatch humidity;
  const bool humidity_found =
      boost::regex_search(line, humidity, humidity_pattern_);
  if (humidity_found) {
    data_.humidity = static_cast<float>(std::atof(humidity[1].str().c_str()));
  }
  return temperature_found || humidity_found;
}
