// The host's Modbus-RTU layer on top of a serial-port device.
#pragma once

#include <cstdint>
#include <cstdio>

#include <json/value.h>

#include "host/host_api.h"
#include "host/smd_sp_device.h"

class HOST_API SPModbus : public SMDSPDevice {
 public:
  // Which register table an answer came from.
  enum tab_type { HOLDING_REGISTERS = 3, INPUT_REGISTERS = 4 };

  // The most registers one Modbus-RTU read may return.
  static constexpr unsigned int kMaxRegisters = 125;

  SPModbus();
  ~SPModbus() override;

  bool InitSetting(const Json::Value& settings) override;
  int process(unsigned char* buf, unsigned int len) override;

  // A complete answer, its values already in reg_values_. Returns 1 when the
  // device sent a further request belonging to the same round.
  virtual int process_payload(tab_type table, unsigned int count) = 0;
  virtual int on_error() {
    std::printf("SPModbus get error\n");
    return 0;
  }

  int modbus_read_registers(int addr, int count);
  int modbus_read_input_registers(int addr, int count);

  // Stores a complete answer's values in reg_values_ (at most kMaxRegisters)
  // and hands it to process_payload, whose result it returns.
  int deliver_registers(tab_type table, const uint16_t* values,
                        unsigned int count);

 protected:
  uint16_t reg_values_[kMaxRegisters] = {};
};
