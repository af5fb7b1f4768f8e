#include "host/stand_in/link_settings.h"

#include <algorithm>
#include <stdexcept>

namespace standin {

namespace {

// Integer keys with their accepted range.
struct IntKey {
  const char* name;
  int LinkSettings::*member;
  int min;
  int max;
};

constexpr IntKey kIntKeys[] = {
    {"baud", &LinkSettings::baud, 50, 4000000},
    {"stop_bits", &LinkSettings::stop_bits, 1, 2},
    {"slave", &LinkSettings::slave, 1, 247},
    {"timeout_ms", &LinkSettings::timeout_ms, 1, 600000},
};

[[noreturn]] void Bad(const std::string& key, const std::string& why) {
  throw std::invalid_argument("link setting \"" + key + "\": " + why);
}

}  // namespace

const char* const kLinkKeys[] = {"baud",  "parity",     "stop_bits",
                                 "slave", "timeout_ms", "strict_silence"};
const size_t kLinkKeyCount = sizeof kLinkKeys / sizeof kLinkKeys[0];

namespace {

// Bits of one character on the line: start, 8 data, parity, stop bits.
int CharacterBits(const LinkSettings& link) {
  return 1 + 8 + (link.parity == 'N' ? 0 : 1) + link.stop_bits;
}

}  // namespace

std::chrono::microseconds LinkSettings::FrameSilence() const {
  if (baud > 19200) return std::chrono::microseconds(1750);
  // The guide counts 11 bits per character whatever the framing.
  return std::chrono::microseconds(3500LL * 11 * 1000 / baud);
}

std::chrono::microseconds LinkSettings::WireTime(size_t bytes) const {
  return std::chrono::microseconds(static_cast<long long>(bytes) *
                                   CharacterBits(*this) * 1000000LL / baud);
}

LinkSettings ReadLinkSettings(const Json::Value& link) {
  LinkSettings settings;
  if (link.isNull()) return settings;
  if (!link.isObject()) Bad("link", "must be an object");
  for (const IntKey& key : kIntKeys) {
    const Json::Value& value = link[key.name];
    if (value.isNull()) continue;
    if (!value.isIntegral()) Bad(key.name, "must be an integer");
    const Json::Int64 number = value.asInt64();
    if (number < key.min || number > key.max) {
      Bad(key.name, "must be between " + std::to_string(key.min) + " and " +
                        std::to_string(key.max));
    }
    settings.*key.member = static_cast<int>(number);
  }
  const Json::Value& parity = link["parity"];
  if (!parity.isNull()) {
    const std::string text = parity.isString() ? parity.asString() : "";
    if (text != "N" && text != "E" && text != "O") {
      Bad("parity", "must be \"N\", \"E\" or \"O\"");
    }
    settings.parity = text[0];
  }
  const Json::Value& strict = link["strict_silence"];
  if (!strict.isNull()) {
    if (!strict.isBool()) Bad("strict_silence", "must be true or false");
    settings.strict_silence = strict.asBool();
  }
  return settings;
}

}  // namespace standin
