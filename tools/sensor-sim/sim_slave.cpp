#include "tools/sensor-sim/sim_slave.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <modbus/modbus.h>

#include "host/stand_in/rtu_frame.h"
#include "tools/sensor-sim/register_layout.h"

namespace sensor_sim {

namespace {

// Addresses Encode writes to: every layout's registers lie below this.
constexpr int kAddressSpace = 1024;
// Pause between the two lines of a text record, so that the host reads
// them as two chunks.
constexpr auto kLineGap = std::chrono::milliseconds(60);

std::string TemperatureText(double t) {
  char text[32];
  std::snprintf(text, sizeof text, "Te:%c%.1fC", t < 0 ? '-' : '+',
                std::fabs(t));
  return text;
}

std::string HumidityText(double h) {
  char text[32];
  std::snprintf(text, sizeof text, "Hu:%.1f%%", h);
  return text;
}

// A read of 1 to 125 registers in a request of a read's length (address,
// function, start, count, CRC): anything else is an illegal data value.
bool ReadIsWhole(const uint8_t* req, size_t length) {
  constexpr size_t kReadLength = 8;
  if (length != kReadLength) return false;
  const unsigned int count = static_cast<unsigned int>(req[4] << 8 | req[5]);
  return count >= 1 && count <= standin::rtu::kMaxReadCount;
}

}  // namespace

// The libmodbus side: a context whose replies go into the capture, so that
// they can be read back, faulted and written to the line by the bus.
// Its mapping holds the version's registers and nothing else, so libmodbus
// itself answers a read outside them with exception 02; or, for a sensor
// that answers every register, all of them.
struct SimSlave::Modbus {
  modbus_t* ctx = nullptr;
  modbus_mapping_t* map = nullptr;
  std::shared_ptr<ReplyCapture> capture;
  const RegisterLayout* layout = nullptr;

  ~Modbus() {
    if (ctx != nullptr) {
      modbus_set_socket(ctx, -1);
      modbus_free(ctx);
    }
    if (map != nullptr) modbus_mapping_free(map);
  }

  // Where the version's registers start in the mapping.
  uint16_t* Table(bool answers_all) const {
    uint16_t* table = layout->function == MODBUS_FC_READ_INPUT_REGISTERS
                          ? map->tab_input_registers
                          : map->tab_registers;
    return answers_all ? table + layout->round_start : table;
  }
};

SimSlave::SimSlave(SlaveOptions options, std::shared_ptr<ReplyCapture> capture)
    : options_(std::move(options)) {
  const RegisterLayout* layout = LayoutOf(options_.version);
  if (layout == nullptr && options_.version != kTextVersion) {
    throw std::runtime_error("the emulator has no sensor version " +
                             std::to_string(options_.version));
  }
  if (layout != nullptr) {
    modbus_ = std::make_unique<Modbus>();
    modbus_->layout = layout;
    const bool input = layout->function == MODBUS_FC_READ_INPUT_REGISTERS;
    modbus_->ctx = modbus_new_rtu("/dev/null", 9600, 'N', 8, 1);
    if (options_.profile.answers_all) {
      modbus_->map = modbus_mapping_new(0, 0, kAddressSpace, kAddressSpace);
    } else {
      modbus_->map = modbus_mapping_new_start_address(
          0, 0, 0, 0, input ? 0 : layout->round_start,
          input ? 0 : layout->register_count, input ? layout->round_start : 0,
          input ? layout->register_count : 0);
    }
    if (modbus_->ctx == nullptr || modbus_->map == nullptr) {
      const int error = errno;
      modbus_.reset();
      throw std::runtime_error(std::string("cannot set up the Modbus slave: ") +
                               std::system_category().message(error));
    }
    modbus_->capture =
        capture ? std::move(capture) : std::make_shared<ReplyCapture>();
    modbus_set_slave(modbus_->ctx, options_.slave);
  }
  NextRound();
  stats_.rounds = 0;
}

SimSlave::~SimSlave() = default;

EmulatorStats SimSlave::Stats() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stats_;
}

void SimSlave::NextRound() {
  std::lock_guard<std::mutex> lock(mutex_);
  stats_.last = options_.profile.At(stats_.rounds++);
  if (modbus_ == nullptr) return;
  const RegisterLayout& layout = *modbus_->layout;
  uint16_t registers[kAddressSpace] = {};
  Encode(layout, stats_.last, registers);
  std::memcpy(modbus_->Table(options_.profile.answers_all),
              registers + layout.round_start,
              layout.register_count * sizeof registers[0]);
}

Reply SimSlave::Answer(const std::string& request) {
  if (modbus_ == nullptr) return TextAnswer();
  const Fault fault = options_.profile.FaultAt(requests_++);
  std::string bytes = ModbusAnswer(request);
  std::lock_guard<std::mutex> lock(mutex_);
  if (bytes.empty()) return {};
  if (fault == Fault::kDrop) {
    ++stats_.dropped;
    return {};
  }
  if (fault == Fault::kGarble) {
    ++stats_.garbled;
    bytes[bytes.size() / 2] ^= 0x5A;
  }
  if (fault == Fault::kBusy) {
    standin::rtu::Bytes busy{static_cast<uint8_t>(bytes[0]),
                             static_cast<uint8_t>(bytes[1] | 0x80),
                             MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE};
    standin::rtu::AppendCrc(busy);
    bytes.assign(busy.begin(), busy.end());
  }
  ++stats_.answers;
  if ((static_cast<uint8_t>(bytes[1]) & 0x80) != 0) ++stats_.exceptions;
  Reply reply;
  if (options_.profile.echo) {
    reply.chunks.push_back({std::chrono::milliseconds(0), request, true});
  }
  const std::chrono::milliseconds pause(
      fault == Fault::kLate ? options_.profile.late_ms : 0);
  reply.chunks.push_back({pause, std::move(bytes)});
  return reply;
}

std::string SimSlave::ModbusAnswer(const std::string& request) {
  const auto* req = reinterpret_cast<const uint8_t*>(request.data());
  const int length = static_cast<int>(request.size());
  const uint8_t function = req[1];
  ReplyCapture& capture = *modbus_->capture;
  std::lock_guard<std::mutex> lock(capture.mutex());
  modbus_set_socket(modbus_->ctx, capture.write_fd());
  int sent = 0;
  const bool read = function == MODBUS_FC_READ_HOLDING_REGISTERS ||
                    function == MODBUS_FC_READ_INPUT_REGISTERS;
  if (read && !ReadIsWhole(req, request.size())) {
    // Decided here: libmodbus would hold the answer back for its response
    // timeout first, and the thread that serves every line with it.
    sent = modbus_reply_exception(modbus_->ctx, req,
                                  MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
  } else if (read) {
    const uint16_t start = static_cast<uint16_t>(req[2] << 8 | req[3]);
    if (function == modbus_->layout->function &&
        start == modbus_->layout->round_start) {
      NextRound();
    }
    sent = modbus_reply(modbus_->ctx, req, length, modbus_->map);
  } else {
    // The sensor reads registers and does nothing else.
    sent = modbus_reply_exception(modbus_->ctx, req,
                                  MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
  }
  if (sent <= 0) return {};
  return capture.Take(static_cast<size_t>(sent));
}

Reply SimSlave::TextAnswer() {
  NextRound();
  const Fault fault = options_.profile.FaultAt(requests_++);
  const Reading reading = Stats().last;
  std::vector<std::string> lines;
  if (options_.profile.lines == 1) {
    lines.push_back(TemperatureText(reading.temperature) + " " +
                    HumidityText(reading.humidity) + "\r\n");
  } else {
    lines.push_back(TemperatureText(reading.temperature) + "\r\n");
    lines.push_back(HumidityText(reading.humidity) + "\r\n");
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (fault == Fault::kDrop) {
    ++stats_.dropped;
    return {};
  }
  if (fault == Fault::kGarble) {
    // A garbled record loses its decimal points: no pattern matches it.
    ++stats_.garbled;
    for (std::string& line : lines) {
      for (size_t p = line.find('.'); p != std::string::npos;
           p = line.find('.')) {
        line.erase(p, 1);
      }
    }
  }
  ++stats_.answers;
  Reply reply;
  for (size_t i = 0; i < lines.size(); ++i) {
    reply.chunks.push_back(
        {i > 0 ? kLineGap : std::chrono::milliseconds(0), lines[i]});
  }
  return reply;
}

}  // namespace sensor_sim
