/*
 * Reads and writes JSON through JsonCpp. The parser can fail by returning false or by throwing,
 * and ParseStrictJson turns both into a UsageError that starts with the caller's label.
 */
#include "tools/sensor-bench/shared/strict_json.h"

#include <memory>

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

namespace bench {

Json::Value ParseStrictJson(const std::string& text, const std::string& what) {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  // Set after strictMode, which writes its own stackLimit into the same settings and would
  // otherwise replace this one.
  builder["stackLimit"] = kMaxNesting;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  bool parsed = false;
  try {
    parsed =
        reader->parse(text.data(), text.data() + text.size(), &value, &errors);
  } catch (const Json::Exception& e) {
    // The nesting limit is reported by an exception, without a position.
    throw UsageError(what + ": nested deeper than " +
                     std::to_string(kMaxNesting) + " levels (" + e.what() +
                     ")");
  }
  if (!parsed) {
    while (!errors.empty() && errors.back() == '\n') errors.pop_back();
    throw UsageError(what + ": " + errors);
  }
  return value;
}

std::string JsonLine(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  // Seventeen significant digits are enough for any finite double to read back unchanged.
  builder["precision"] = 17;
  builder["precisionType"] = "significant";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

}  // namespace bench
