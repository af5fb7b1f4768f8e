// Received bytes. The text-line sensor's records are assembled and parsed
// here; every other sensor's bytes go to the host's Modbus layer as they are.
//
// The text-line sensor's bytes are read as one stream of lines: where a read
// ends is a matter of timing and changes nothing. Between records, bytes up
// to the next "T" start nothing and are dropped. The line from that "T" is
// held without its line feed; then
// - a line that does not begin with "Te" (a start-up banner, say) is dropped;
// - a line that ends in CR and holds both a temperature and a humidity is a
//   record by itself;
// - any other line is joined with the lines after it, each kept with its
//   line feed, until one of them ends in CR LF.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "device/acquisition/sensor_versions.h"
#include "device/acquisition/text_fields.h"
#include "device/diagnostic_texts.h"
#include "device/general_temp_humid.h"

namespace {

constexpr unsigned char kRecordStart = 'T';
constexpr unsigned char kLineFeed = '\n';
constexpr unsigned char kCarriageReturn = '\r';
// "Te", the carriage return and the line feed leave room for at least one
// more byte.
constexpr uint32_t kShortestRecord = 5;

// A number too large for the record's single precision becomes infinite
// when it is stored, and is no measurement.
static_assert(std::numeric_limits<float>::is_iec559);

bool Finite(const std::optional<float>& value) {
  return !value || std::isfinite(*value);
}

}  // namespace

// The first match of each pattern in a record's text.
struct GeneralTempHumid::TextFields {
  bool temperature_found = false;
  std::string sign;
  double temperature = 0.0;  // the number after the sign
  bool humidity_found = false;
  double humidity = 0.0;

  bool SignKnown() const { return sign == "+" || sign == "-"; }
  // A line with both values needs no line after it.
  bool BothValues() const {
    return temperature_found && SignKnown() && humidity_found;
  }
};

int GeneralTempHumid::process(unsigned char* buf, unsigned int len) {
  const auto round = HoldRound();
  if (!acquisition::SensorVersionOf(version_).text_lines) {
    return SPModbus::process(buf, len);
  }
  // The buffer is the host's: once it is empty, no record is being read.
  if (rx_len_ == 0 && text_stage_ != TextStage::kDroppedLine) {
    text_stage_ = TextStage::kBetweenRecords;
  }
  bool ended = false;  // a record completed or the buffer overflowed
  const unsigned char* at = buf;
  const unsigned char* const end = buf + len;
  while (at != end) {
    if (text_stage_ == TextStage::kBetweenRecords) {
      at = std::find(at, end, kRecordStart);
      if (at == end) break;
      text_stage_ = TextStage::kFirstLine;
    }
    const unsigned char* const line_feed = std::find(at, end, kLineFeed);
    const bool line_ends = line_feed != end;
    const unsigned char* const next = line_ends ? line_feed + 1 : end;
    if (text_stage_ == TextStage::kDroppedLine) {
      if (line_ends) text_stage_ = TextStage::kBetweenRecords;
    } else if (!HoldTextBytes(at, text_stage_ == TextStage::kLaterLines
                                      ? next
                                      : line_feed)) {
      // More than a buffer without a complete record: the rest of its line
      // goes too, and the line after it is read afresh.
      ended = true;
      text_stage_ =
          line_ends ? TextStage::kBetweenRecords : TextStage::kDroppedLine;
    } else if (line_ends && EndTextLine()) {
      ended = true;
    }
    at = next;
  }
  return ended ? 0 : 1;
}

// Appends the bytes to the record being read. False when they would take it
// past the buffer: the record is dropped then (rx_len_ and step_ 0).
bool GeneralTempHumid::HoldTextBytes(const unsigned char* begin,
                                     const unsigned char* end) {
  const auto count = static_cast<uint32_t>(end - begin);
  if (rx_len_ > kRxBufferSize || count > kRxBufferSize - rx_len_) {
    rx_len_ = 0;
    step_ = 0;
    return false;
  }
  std::copy(begin, end, rx_buf_ + rx_len_);
  rx_len_ += count;
  return true;
}

// At the line feed of a held line. True when the record is complete (and
// has been parsed) or overflowed the buffer.
bool GeneralTempHumid::EndTextLine() {
  std::string& line = text_line_;
  line.clear();
  TextFields fields;
  if (text_stage_ == TextStage::kFirstLine) {
    // rx_buf_[0] is the "T".
    if (rx_len_ < 2 || rx_buf_[1] != 'e') {
      rx_len_ = 0;
      text_stage_ = TextStage::kBetweenRecords;
      return false;
    }
    if (rx_buf_[rx_len_ - 1] == kCarriageReturn) {
      line.assign(reinterpret_cast<const char*>(rx_buf_), rx_len_);
      line += static_cast<char>(kLineFeed);
      fields = TextFieldsOf(line);
    }
    if (!fields.BothValues()) {
      text_stage_ = TextStage::kLaterLines;
      return false;
    }
    if (!HoldTextBytes(&kLineFeed, &kLineFeed + 1)) {
      text_stage_ = TextStage::kBetweenRecords;
      return true;
    }
  } else {
    if (!TextLineComplete()) return false;
    line.assign(reinterpret_cast<const char*>(rx_buf_), rx_len_);
    fields = TextFieldsOf(line);
  }
  rx_len_ = 0;
  text_stage_ = TextStage::kBetweenRecords;
  // A record in which no value was read is no reading: publishing the
  // previous values under a fresh time stamp would pass a failed read off as
  // a new measurement.
  if (ParseTextLine(line, fields)) RoundDone();
  return true;
}

bool GeneralTempHumid::TextLineComplete() const {
  return rx_len_ >= kShortestRecord && rx_buf_[rx_len_ - 1] == kLineFeed &&
         rx_buf_[rx_len_ - 2] == kCarriageReturn && rx_buf_[0] == 'T' &&
         rx_buf_[1] == 'e';
}

GeneralTempHumid::TextFields GeneralTempHumid::TextFieldsOf(
    const std::string& line) {
  TextFields fields;
  if (const auto temperature = acquisition::FindTemperatureField(line)) {
    fields.temperature_found = true;
    fields.sign.assign(1, temperature->sign);
    fields.temperature = acquisition::DecimalValue(temperature->number);
  }
  if (const auto humidity = acquisition::FindHumidityField(line)) {
    fields.humidity_found = true;
    fields.humidity = acquisition::DecimalValue(*humidity);
  }
  return fields;
}

// Prints the record and takes its values. A value that is not found, or a
// temperature whose sign is neither "+" nor "-", leaves the record's value as
// it was. True when either field matched and every value taken is finite; a
// value that is not leaves both of the record's values as they were.
bool GeneralTempHumid::ParseTextLine(const std::string& line,
                                     const TextFields& fields) {
  namespace texts = diagnostic_texts;
  // Each of the record's lines is flushed; no host call comes between them,
  // so they reach the reader in one flushed write.
  constexpr auto kNow = diagnostics::Flush::kNow;
  std::optional<float> temperature;
  if (!fields.temperature_found) {
    SayJoined({texts::kTextLine, line, "\n", texts::kNoTemperature, "\n"},
              kNow);
  } else if (fields.SignKnown()) {
    SayJoined({texts::kTextLine, line, "\n", texts::kTemperatureSign,
               fields.sign, "\n"},
              kNow);
    temperature = static_cast<float>(
        fields.sign == "+" ? fields.temperature : 0.0 - fields.temperature);
  } else {
    SayJoined({texts::kTextLine, line, "\n", texts::kTemperatureSign,
               fields.sign, "\n", texts::kTextLine, line, "\n"},
              kNow);
  }
  std::optional<float> humidity;
  if (fields.humidity_found) humidity = static_cast<float>(fields.humidity);

  if (!fields.temperature_found && !fields.humidity_found) return false;
  if (!Finite(temperature) || !Finite(humidity)) return false;
  if (temperature) data_.temperature = *temperature;
  if (humidity) data_.humidity = *humidity;
  return true;
}
