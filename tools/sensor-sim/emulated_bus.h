// A line of emulated sensors: one serial line (a pseudo-terminal the bench
// or any master opens, or a real serial device such as a USB adapter) with
// one or more sensors on it, each at its own slave address with its own
// version and profile. Every request on the line is read to its end; the
// sensor it addresses answers, the others keep quiet, as on an RS-485 bus.
//
// Or the same sensors behind a serial server: "tcp://HOST:PORT" carries
// the line's RTU frames over TCP as they are; "modbus-tcp://HOST:PORT" is
// a Modbus TCP server (libmodbus's), the slave address as the unit id. Each
// client connection is a line of its own.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/sensor-sim/request_framer.h"
#include "tools/sensor-sim/sim_slave.h"

namespace sensor_sim {

struct LineOptions {
  // Empty: a new pseudo-terminal. Else a serial device opened at the line
  // settings below.
  std::string device;
  // "tcp://HOST:PORT" or "modbus-tcp://HOST:PORT" (port 0: any free one)
  // instead of a serial line.
  std::string listen;
  int baud = 9600;
  char parity = 'N';
  int stop_bits = 1;
};

class EmulatedBus {
 public:
  // Opens the line and starts serving. Throws std::runtime_error for an
  // unknown version, two sensors at one address, no sensor, or a line it
  // cannot open.
  EmulatedBus(const std::vector<SlaveOptions>& slaves, LineOptions line = {});
  ~EmulatedBus();

  EmulatedBus(const EmulatedBus&) = delete;
  EmulatedBus& operator=(const EmulatedBus&) = delete;

  // What a master opens: the pty's path, the device, or the server's
  // address with its port.
  const std::string& path() const { return path_; }
  // The sensor at `address`, or nullptr.
  const SimSlave* Slave(int address) const;

 private:
  // One end that requests come from: the serial line, or a client.
  struct Peer {
    int fd;
    RequestFramer framer;
  };

  void OpenPty();
  void OpenDevice(const LineOptions& line);
  void Listen(const std::string& address);
  void Serve();
  void Accept();
  // Reads from a peer and answers; false when the peer is gone.
  bool ServePeer(Peer& peer);
  bool ServeModbusTcp(Peer& peer);
  // Answers the complete requests received so far.
  void AnswerRequests(Peer& peer);
  void Write(int fd, const std::string& bytes);

  std::map<int, std::unique_ptr<SimSlave>> slaves_;
  int fd_ = -1;       // the line: the pty's master side, or the device
  int held_fd_ = -1;  // the pty's slave side, held open between clients
  int listen_fd_ = -1;
  bool mbap_ = false;           // a Modbus TCP server
  void* device_ctx_ = nullptr;  // libmodbus context of a device or server
  std::string path_;
  std::vector<Peer> peers_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace sensor_sim
