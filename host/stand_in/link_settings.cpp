/*
 * Turns the JSON description of a device's serial link into a checked LinkSettings and works out
 * how long characters, silences and whole transactions take on that line. Reading starts from the
 * defaults and overwrites a member only when its key is present and passes its check, so a caller
 * gets either a complete set or an exception. The time calculations divide by the baud rate and
 * rely on that check to keep it above zero.
 */
#include "host/stand_in/link_settings.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace standin {

namespace {

// Integer keys with the member they set.
struct IntKey {
  const LinkRange& range;
  int LinkSettings::*member;
};

// A new integer setting needs a row here and its key in kLinkKeys, which is a separate list.
constexpr IntKey kIntKeys[] = {
    {kBaudRange, &LinkSettings::baud},
    {kStopBitsRange, &LinkSettings::stop_bits},
    {kSlaveRange, &LinkSettings::slave},
    {kTimeoutRange, &LinkSettings::timeout_ms},
};

// The parities as the message lists them: "N", "E" or "O".
std::string ParityChoices() {
  std::string listed;
  const size_t count = std::size(kParities);
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) listed += i + 1 == count ? " or " : ", ";
    listed += std::string("\"") + kParities[i] + "\"";
  }
  return listed;
}

[[noreturn]] void Bad(const std::string& key, const std::string& why) {
  throw std::invalid_argument("link setting \"" + key + "\": " + why);
}

}  // namespace

const char* const kLinkKeys[] = {kBaudRange.key,     "parity",
                                 kStopBitsRange.key, kSlaveRange.key,
                                 kTimeoutRange.key,  "strict_silence"};
// Counted here because the header declares the array without a size.
const size_t kLinkKeyCount = sizeof kLinkKeys / sizeof kLinkKeys[0];

namespace {

// Bits of one character on the line: start, 8 data, parity, stop bits.
int CharacterBits(const LinkSettings& link) {
  // 8 data bits without parity and one stop bit make 10 bits; adding even parity makes 11.
  return 1 + 8 + (link.parity == 'N' ? 0 : 1) + link.stop_bits;
}

}  // namespace

std::chrono::microseconds LinkSettings::FrameSilence() const {
  // 19200 itself still takes the formula below, which gives 2005 us; 9600 gives 4010 us.
  if (baud > 19200) return std::chrono::microseconds(1750);
  // The guide counts 11 bits per character whatever the framing.
  return std::chrono::microseconds(3500LL * 11 * 1000 / baud);
}

// Multiplies before dividing to keep precision: 8 bytes of 10 bits at 9600 baud give 8333 us.
std::chrono::microseconds LinkSettings::WireTime(size_t bytes) const {
  return std::chrono::microseconds(static_cast<long long>(bytes) *
                                   CharacterBits(*this) * 1000000LL / baud);
}

// Unlike FrameSilence, this counts the real bits per character: 10 bits at 9600 baud give a
// silence of 3645 us, not 4010.
std::chrono::microseconds LinkSettings::TransactionWireTime(
    size_t request_bytes, size_t answer_bytes) const {
  // 3.5 characters of this framing, in tenths of a character.
  const long long silence_us =
      baud > 19200 ? 1750 : 35LL * CharacterBits(*this) * 100000 / baud;
  return WireTime(request_bytes) + WireTime(answer_bytes) +
         std::chrono::microseconds(2 * silence_us);
}

LinkSettings ReadLinkSettings(const Json::Value& link) {
  LinkSettings settings;
  if (link.isNull()) return settings;
  if (!link.isObject()) Bad("link", "must be an object");
  for (const IntKey& key : kIntKeys) {
    const LinkRange& range = key.range;
    const Json::Value& value = link[range.key];
    if (value.isNull()) continue;
    if (!value.isIntegral()) Bad(range.key, "must be an integer");
    // Compared as 64 bits before narrowing: 4294976896 would otherwise turn into 9600 and pass.
    const Json::Int64 number = value.asInt64();
    if (number < range.min || number > range.max) {
      Bad(range.key, "must be between " + std::to_string(range.min) + " and " +
                         std::to_string(range.max));
    }
    settings.*key.member = static_cast<int>(number);
  }
  const Json::Value& parity = link["parity"];
  if (!parity.isNull()) {
    const std::string text = parity.isString() ? parity.asString() : "";
    // The length test comes first, so text[0] is looked up only for a single character. The match
    // is exact: "n" is refused.
    if (text.size() != 1 ||
        std::find(std::begin(kParities), std::end(kParities), text[0]) ==
            std::end(kParities)) {
      Bad("parity", "must be " + ParityChoices());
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
