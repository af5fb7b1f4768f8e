// Frames as a slave would send them, and a Modbus device of the stand-in
// host that records what its Modbus layer hands it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/sp_modbus.h"
#include "host/stand_in/host_private.h"
#include "host/stand_in/rtu_frame.h"

namespace rtu_test {

using standin::rtu::Bytes;

// A read answer carrying `values`.
inline Bytes AnswerFrame(uint8_t slave, uint8_t function,
                         const std::vector<uint16_t>& values) {
  Bytes frame{slave, function, static_cast<uint8_t>(2 * values.size())};
  for (const uint16_t value : values) {
    frame.push_back(static_cast<uint8_t>(value >> 8));
    frame.push_back(static_cast<uint8_t>(value & 0xFF));
  }
  standin::rtu::AppendCrc(frame);
  return frame;
}

inline Bytes ExceptionFrame(uint8_t slave, uint8_t function, uint8_t code) {
  Bytes frame{slave, static_cast<uint8_t>(function | 0x80), code};
  standin::rtu::AppendCrc(frame);
  return frame;
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts)
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Records every answer and error; can send a follow-up request from its
// first answer, as the two-step sensor version does.
class RecordingDevice : public SPModbus {
 public:
  struct Payload {
    tab_type table;
    std::vector<uint16_t> values;
  };

  std::vector<Payload> payloads;
  int errors = 0;
  bool follow_up_once = false;
  std::vector<Bytes> sent;  // request frames as they went to the port

  RecordingDevice() {
    host_private().port_writer = [this](const Bytes& frame) {
      sent.push_back(frame);
    };
  }

  int process_payload(tab_type table, unsigned int count) override {
    payloads.push_back({table, {reg_values_, reg_values_ + count}});
    if (follow_up_once) {
      follow_up_once = false;
      modbus_read_registers(2, 1);
      return 1;
    }
    return 0;
  }
  int on_error() override {
    ++errors;
    return 0;
  }
  bool LoadFromCache(const unsigned char*, int) override { return false; }
  void RoundDone() override {}

  int Feed(const Bytes& bytes) {
    Bytes copy = bytes;
    return process(copy.data(), static_cast<unsigned int>(copy.size()));
  }
  const standin::RtuCounters& counters() {
    return host_private().modbus.counters();
  }
};

}  // namespace rtu_test
