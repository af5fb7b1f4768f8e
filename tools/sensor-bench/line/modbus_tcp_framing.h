// Modbus TCP on a line whose master speaks RTU (`modbus-tcp://HOST:PORT`).
// Each request goes out under an MBAP header (transaction id, protocol id 0,
// length, unit id = the slave address) without its CRC. An answer is only
// ever the answer to the request whose transaction id and unit id it
// carries, whenever it comes: a gateway that answered one request after the
// master gave up on it, and then the next ones in order, has each of its
// answers told apart by its id and not by when it came. Each answer comes
// back as the RTU frame the slave would have sent, CRC included.
//
// A frame under a header that can be one (protocol id 0, a length a frame
// may have) is taken whole by its length. It answers its request only when
// its transaction id and unit id are the request's and its PDU answers the
// request's function (its byte count agreeing with its length, or the
// function's exception); any other is a bad frame, each one told, and the
// request it may carry the id of stays open for a valid answer until its
// timeout. Bytes under a header that cannot be one (a length of 0 or
// longer than a frame, a protocol id other than 0) are dropped one by one
// up to the next header that can, told once a run; a new request starts a
// new run.
//
// The run and the replay of its capture both go through it: the capture
// holds the bytes as they went over TCP.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "host/stand_in/rtu_frame.h"

namespace bench {

class ModbusTcpFraming {
 public:
  using Clock = std::chrono::steady_clock;

  // Who sent a request, in the bus's terms.
  struct Asker {
    size_t member = 0;
    int round = 0;
    Clock::time_point asked{};
  };
  // What received bytes came to: an answer to a request, or a frame that
  // answers none or the start of a run of bytes that make no frame (told
  // once, however long the run).
  struct Piece {
    enum class Kind { kAnswer, kDropped };
    Kind kind = Kind::kDropped;
    Asker asker;                // kAnswer: whose request it answers
    bool latest = false;        // kAnswer: that request was the last one sent
    standin::rtu::Bytes frame;  // kAnswer: as the slave would have sent it
  };

  // How many requests without an answer are remembered, so that a gateway
  // that never answers costs no more.
  static constexpr size_t kRemembered = 64;

  // Whether `port` is a Modbus TCP gateway.
  static bool Names(const std::string& port);
  // A framing for the line of `port`, or none when it is not Modbus TCP.
  static std::optional<ModbusTcpFraming> For(const std::string& port);

  // The RTU request `frame` under the next transaction id, as it goes over
  // TCP; empty when it is too short to be a request.
  std::string Wrap(const uint8_t* frame, size_t len);
  // A request went out over TCP: answers with its ids are `asker`'s from
  // now on, and it is the latest. Returns it as the RTU frame the master
  // sent, or nothing when `wire` is not one request.
  std::optional<standin::rtu::Bytes> Sent(const std::string& wire,
                                          const Asker& asker);
  // Received bytes: the answers they complete and the runs dropped, in
  // the order they came.
  std::vector<Piece> Received(const uint8_t* data, size_t len);
  // A new connection: no request is open on it, nothing half received.
  void Restart();

 private:
  struct Open {
    uint16_t transaction;
    uint8_t unit;
    uint8_t function;
    Asker asker;
  };
  // Whether the unit id and PDU of `frame` (`length` bytes) answer `open`.
  static bool Answers(const Open& open, const uint8_t* frame, size_t length);

  std::deque<Open> open_;  // oldest first
  std::optional<uint16_t> latest_;
  uint16_t next_ = 0;
  std::string received_;  // the start of an answer not yet whole
  bool dropping_ = false;
};

}  // namespace bench
