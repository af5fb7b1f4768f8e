// The serial link of one device as the stand-in host drives it: line
// parameters, the sensor's slave address and how long an answer may take.
// Read from the member "link" of the device settings; the device's own
// "appSetting" is never looked at here.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include <json/value.h>

#include "host/stand_in/link_ranges.h"

namespace standin {

struct LinkSettings {
  int baud = 9600;
  char parity = 'N';  // one of kParities
  int stop_bits = 1;
  int slave = 1;
  int timeout_ms = 1000;
  // Whether a silence of FrameSilence() inside an answer ends it, as the
  // serial line guide has it. Off: an answer is whole when its bytes are,
  // whatever pauses the sender or the adapter makes, as common masters read.
  bool strict_silence = false;

  // The Modbus-RTU end-of-frame silence: 3.5 character times, and a fixed
  // 1.75 ms above 19200 baud as the Modbus serial line guide asks. It also
  // separates one transaction on the line from the next.
  std::chrono::microseconds FrameSilence() const;
  // The silence that cuts a partial answer: FrameSilence() when strict,
  // else none.
  std::chrono::microseconds CutSilence() const {
    return strict_silence ? FrameSilence() : std::chrono::microseconds(0);
  }
  // How long `bytes` take on the line at this baud rate and framing.
  std::chrono::microseconds WireTime(size_t bytes) const;
  // How long a transaction holds the line: its request and its answer,
  // each followed by the 3.5-character silence that ends a frame (a fixed
  // 1.75 ms above 19200 baud). What a line of devices costs per round.
  std::chrono::microseconds TransactionWireTime(size_t request_bytes,
                                                size_t answer_bytes) const;
  std::chrono::milliseconds AnswerTimeout() const {
    return std::chrono::milliseconds(timeout_ms);
  }
};

// The keys of the "link" member, for the settings check.
extern const char* const kLinkKeys[];
extern const size_t kLinkKeyCount;

// Reads `link` (null or missing: all defaults). Throws std::invalid_argument
// naming the key for a value of the wrong kind or out of range.
LinkSettings ReadLinkSettings(const Json::Value& link);

}  // namespace standin
