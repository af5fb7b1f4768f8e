// The stand-in host's Modbus layer: a Modbus-RTU master per device. Requests
// are framed and sent through the device's port; received chunks are
// gathered until they hold the answer to the request in flight, which is
// stored in reg_values_ and handed to process_payload. Every request and
// every received chunk is logged as well.
#include "host/sp_modbus.h"

#include <utility>

#include "host/stand_in/host_private.h"

using standin::Key;

SPModbus::SPModbus() = default;
SPModbus::~SPModbus() = default;

bool SPModbus::InitSetting(const Json::Value& settings) {
  HostPrivate& host = host_private();
  host.Enter("InitSetting");
  host.link = standin::ReadLinkSettings(settings.isObject() ? settings["link"]
                                                            : Json::Value());
  // The end-of-frame silence counts only where chunks carry real arrival
  // times; the bench turns it on for its ports.
  host.modbus.SetTiming(host.link.AnswerTimeout(),
                        std::chrono::microseconds(0));
  return true;
}

int SPModbus::process(unsigned char* buf, unsigned int len) {
  host_private().Enter(
      "process",
      [&] {
        Json::Value args;
        args[Key("len")] = len;
        return args;
      },
      buf ? std::string_view(reinterpret_cast<const char*>(buf), len)
          : std::string_view());
  standin::RtuMaster& master = host_private().modbus;
  if (buf != nullptr) master.Receive(buf, len);
  int result = 0;
  // process_payload may send the round's next request, which discards the
  // rest of this chunk: it was on the line before that request went out.
  while (std::optional<standin::RtuAnswer> answer = master.NextAnswer()) {
    if (host_private().on_answer) host_private().on_answer(*answer);
    if (answer->exception) {
      result = on_error();
      continue;
    }
    result = deliver_registers(
        static_cast<tab_type>(answer->function), answer->registers.data(),
        static_cast<unsigned int>(answer->registers.size()));
  }
  return result;
}

namespace {

Json::Value RequestArgs(int addr, int count) {
  Json::Value args;
  args[Key("start")] = addr;
  args[Key("count")] = count;
  return args;
}

// Frames a read and sends it; -1 for a request no slave could answer.
int SendRead(SPModbus& device, uint8_t function, int addr, int count) {
  if (addr < 0 || addr > 0xFFFF || count < 1 ||
      count > static_cast<int>(standin::rtu::kMaxReadCount)) {
    return -1;
  }
  HostPrivate& host = device.host_private();
  if (host.null_host) return 0;
  const standin::rtu::Bytes frame = host.modbus.Request(
      static_cast<uint8_t>(host.link.slave), function,
      static_cast<uint16_t>(addr), static_cast<uint16_t>(count));
  if (host.port_writer) {
    host.port_writer(frame);
  } else {
    device.SendData(frame.data(), static_cast<unsigned int>(frame.size()));
  }
  return 0;
}

}  // namespace

int SPModbus::modbus_read_registers(int addr, int count) {
  host_private().Enter("modbus_read_registers",
                       [&] { return RequestArgs(addr, count); });
  return SendRead(*this, standin::rtu::kReadHoldingRegisters, addr, count);
}

int SPModbus::modbus_read_input_registers(int addr, int count) {
  host_private().Enter("modbus_read_input_registers",
                       [&] { return RequestArgs(addr, count); });
  return SendRead(*this, standin::rtu::kReadInputRegisters, addr, count);
}

int SPModbus::deliver_registers(tab_type table, const uint16_t* values,
                                unsigned int count) {
  if (count > kMaxRegisters) count = kMaxRegisters;
  for (unsigned int i = 0; i < count; ++i) reg_values_[i] = values[i];
  return process_payload(table, count);
}
