// The stand-in host's Modbus layer. Requests and received chunks are logged;
// answers reach the device through deliver_registers.
#include "host/sp_modbus.h"

#include "host/stand_in/host_private.h"

SPModbus::SPModbus() = default;
SPModbus::~SPModbus() = default;

bool SPModbus::InitSetting(const Json::Value&) {
  host_private().Enter("InitSetting");
  return true;
}

int SPModbus::process(unsigned char* buf, unsigned int len) {
  Json::Value args;
  args["len"] = len;
  host_private().Enter(
      "process", args,
      buf ? std::string(reinterpret_cast<const char*>(buf), len) : "");
  return 0;
}

namespace {

Json::Value RequestArgs(int addr, int count) {
  Json::Value args;
  args["start"] = addr;
  args["count"] = count;
  return args;
}

}  // namespace

int SPModbus::modbus_read_registers(int addr, int count) {
  host_private().Enter("modbus_read_registers", RequestArgs(addr, count));
  return 0;
}

int SPModbus::modbus_read_input_registers(int addr, int count) {
  host_private().Enter("modbus_read_input_registers", RequestArgs(addr, count));
  return 0;
}

int SPModbus::deliver_registers(tab_type table, const uint16_t* values,
                                unsigned int count) {
  if (count > kMaxRegisters) count = kMaxRegisters;
  for (unsigned int i = 0; i < count; ++i) reg_values_[i] = values[i];
  return process_payload(table, count);
}
