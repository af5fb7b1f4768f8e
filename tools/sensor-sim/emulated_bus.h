// A line of emulated sensors: one serial line (a pseudo-terminal the bench
// or any master opens, or a real serial device such as a USB adapter) with
// one or more sensors on it, each at its own slave address with its own
// version and profile. Every request on the line is read to its end; the
// sensor it addresses answers, the others keep quiet, as on an RS-485 bus.
//
// Or the same sensors behind a serial server: "tcp://HOST:PORT" carries
// the line's RTU frames over TCP as they are; "modbus-tcp://HOST:PORT" is
// a Modbus TCP server, the slave address as the unit id. Each client
// connection is a line of its own.
//
// A bus is served by a serving loop: its own, or one that many buses share
// (the bench's emulated sensors), so that a bus costs no thread of its own.
//
// No client can take a server down for the others: nothing it does blocks
// the loop, its answers wait in a queue of their own with a cap, and
// clients are bounded in number and in how long they may sit idle or leave
// their answers unread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/sensor-sim/output_queue.h"
#include "tools/sensor-sim/pace.h"
#include "tools/sensor-sim/request_framer.h"
#include "tools/sensor-sim/serve_loop.h"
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
  // A real line's timing on an emulated line (a pseudo-terminal, TCP): each
  // request takes its bytes' time at the line settings above from its first
  // byte, then the 3.5-character silence, then the answer its own bytes'
  // time, one transaction after the other on the one wire (pace.h). A
  // serial device takes its own time: nothing is added there. Off, answers
  // come as soon as they are made. A sensor's profile may ask for it too
  // (Profile::paced), for the whole line.
  bool paced = false;

  // What a TCP server allows its clients. The most served at once: one
  // more is closed as soon as it is accepted.
  size_t max_connections = 1024;
  // A client that sends no request for this long is disconnected; 0: never.
  std::chrono::milliseconds idle_timeout = std::chrono::minutes(10);
  // The most bytes of answers held for one reader, each answer held for its
  // time counted with what holding it costs: a client over it is
  // disconnected, the serial line loses the answer.
  size_t output_cap = size_t{64} * 1024;
  // A client that takes none of its answers for this long is disconnected;
  // the serial line loses them.
  std::chrono::milliseconds unread_limit = std::chrono::seconds(10);
  // Told, one line of text each, of every client disconnected for what it
  // did, of refused connections and of connections that cannot be accepted;
  // called on the serving loop's thread. Null: told to nobody.
  std::function<void(const std::string&)> report;
};

// Why a bus cannot take a sensor at `slave`: one is there already ("two
// sensors at slave address 1"). What the bus throws, and what the bench's
// check says of a config that would make such a bus.
std::string TwoSensorsAtAddress(int slave);

class EmulatedBus final : private ServeLoop::Client {
 public:
  // Opens the line and starts serving it on `loop` (null: a loop of its
  // own). Throws std::runtime_error for an unknown version, two sensors at
  // one address, no sensor, or a line it cannot open.
  EmulatedBus(const std::vector<SlaveOptions>& slaves,
              const LineOptions& line = {},
              std::shared_ptr<ServeLoop> loop = nullptr);
  ~EmulatedBus();

  EmulatedBus(const EmulatedBus&) = delete;
  EmulatedBus& operator=(const EmulatedBus&) = delete;

  // What a master opens: the pty's path, the device, or the server's
  // address with its port.
  const std::string& path() const { return path_; }
  // The sensor at `address`, or nullptr.
  const SimSlave* Slave(int address) const;

 private:
  using Clock = ServeLoop::Clock;
  // One end that requests come from: the serial line, or a client.
  struct Peer {
    Peer(int descriptor, bool is_client, size_t output_cap,
         const std::optional<standin::LinkSettings>& pace)
        : fd(descriptor), client(is_client), output(output_cap), wire(pace) {}
    int fd;
    bool client;  // a TCP client (a socket), else the serial line
    RequestFramer framer;
    std::string mbap;  // Modbus TCP bytes not yet a whole request
    Clock::time_point last_input{};
    OutputQueue output;
    PacedWire wire;                // the line's time, its own for each client
    bool watching_output = false;  // waits for the kernel to take more
    bool gone = false;             // a client to be disconnected
    std::string why;               // what is reported of it, if anything
  };

  void Close();
  // The serial line (emulated_bus_line.cpp).
  void OpenPty();
  void OpenDevice(const LineOptions& line);
  // The TCP server and its limits (emulated_bus_server.cpp).
  void Listen(const std::string& address);
  void Accept(Clock::time_point now);
  void Refuse(int fd);
  void PauseAccepting(int error, Clock::time_point now);
  void ResumeAccepting();
  // Disconnects a client, reporting why when there is a why.
  void End(int fd);
  // Modbus TCP requests and answers (emulated_bus_modbus_tcp.cpp).
  bool ServeModbusTcp(Peer& peer);
  // `arrived`: when the gateway had the whole request.
  void AnswerModbusTcp(Peer& peer, const std::string& adu,
                       Clock::time_point arrived);
  // The serving of every peer (emulated_bus.cpp).
  void OnReady(int fd, uint32_t events) override;
  void OnTimer(Clock::time_point now) override;
  // The next time anything of this bus is due, or of one peer.
  void Schedule();
  Clock::time_point DueOf(const Peer& peer) const;
  void Disconnect(Peer& peer, std::string why);
  // Reads from a peer and answers; false when the client is gone.
  bool ServePeer(Peer& peer);
  // Answers the complete requests received so far.
  void AnswerRequests(Peer& peer);
  // Sends `bytes` at `at`, behind what is still waiting to go out.
  void Send(Peer& peer, Clock::time_point at, std::string bytes);
  void Flush(Peer& peer, Clock::time_point now);
  void WatchOutput(Peer& peer, bool on);
  void Report(const std::string& text) const;

  std::map<int, std::unique_ptr<SimSlave>> slaves_;
  int fd_ = -1;       // the line: the pty's master side, or the device
  int held_fd_ = -1;  // the pty's slave side, held open between clients
  int listen_fd_ = -1;
  bool mbap_ = false;           // a Modbus TCP server
  void* device_ctx_ = nullptr;  // libmodbus context of a serial device
  std::string path_;
  std::unordered_map<int, Peer> peers_;  // by descriptor, the line too
  size_t clients_ = 0;
  // A line that hung up (a device unplugged) is looked at again later.
  bool line_paused_ = false;
  Clock::time_point resume_at_{};
  // Accepting stopped by an error (out of descriptors), tried again at
  // accept_at_ or when a client ends; said once until one is accepted.
  bool accept_paused_ = false;
  bool accept_failing_ = false;
  Clock::time_point accept_at_{};
  // Connections refused at the limit since it was last reached.
  size_t refused_ = 0;
  LineOptions line_;
  // The line settings each peer's wire keeps the time of; none unpaced.
  std::optional<standin::LinkSettings> pace_;
  std::shared_ptr<ServeLoop> loop_;
};

}  // namespace sensor_sim
