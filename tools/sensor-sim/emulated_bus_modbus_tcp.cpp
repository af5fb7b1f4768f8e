// The Modbus TCP side of an emulated bus: requests cut from a client's
// bytes by their headers, and each answered as a gateway in front of the
// line's sensors answers it.
#include <unistd.h>

#include <cerrno>
#include <string>

#include <modbus/modbus.h>

#include "host/stand_in/rtu_frame.h"
#include "tools/sensor-sim/emulated_bus.h"
#include "tools/sensor-sim/register_layout.h"

namespace sensor_sim {

namespace {

// The Modbus TCP header: transaction id, protocol id, length (of what
// follows it: the unit id and the PDU), unit id.
constexpr size_t kMbapLength = 7;
constexpr size_t kProtocolAt = 2;
constexpr size_t kLengthAt = 4;
constexpr size_t kLengthEnd = 6;  // where the length counts from
// Modbus's own protocol id; the header of any other protocol says nothing
// of where its requests end.
constexpr uint16_t kModbusProtocol = 0;
// The unit id and a function code at the least; at the most an RTU frame
// without its CRC.
constexpr size_t kCrcLength = 2;
constexpr size_t kShortest = 2;
constexpr size_t kLongest = standin::rtu::kMaxFrameSize - kCrcLength;

uint16_t WordAt(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) << 8 |
                               static_cast<uint8_t>(bytes[at + 1]));
}

// Why no request can be found past this header, or nothing when a request
// can follow it.
std::string BrokenHeader(const std::string& header) {
  const uint16_t protocol = WordAt(header, kProtocolAt);
  if (protocol != kModbusProtocol) {
    return "a Modbus TCP header of protocol id " + std::to_string(protocol);
  }
  const size_t length = WordAt(header, kLengthAt);
  if (length < kShortest || length > kLongest) {
    return "a Modbus TCP header of length " + std::to_string(length);
  }
  return {};
}

}  // namespace

// Each request under its header: the header's length says where it ends.
// Every read of a client's bytes renews its idle time, as on tcp://.
bool EmulatedBus::ServeModbusTcp(Peer& peer) {
  char chunk[512];
  const ssize_t n = ::read(peer.fd, chunk, sizeof chunk);
  if (n == 0) return false;
  if (n < 0) return errno == EAGAIN || errno == EINTR;
  const Clock::time_point now = Clock::now();
  peer.last_input = now;
  peer.mbap.append(chunk, static_cast<size_t>(n));
  while (peer.mbap.size() >= kMbapLength && !peer.gone) {
    // Past a header of another protocol or of a length no request has, no
    // request can be found again.
    const std::string broken = BrokenHeader(peer.mbap);
    if (!broken.empty()) {
      Disconnect(peer, "disconnected: " + broken);
      return true;
    }
    const size_t whole = kLengthEnd + WordAt(peer.mbap, kLengthAt);
    if (peer.mbap.size() < whole) break;
    AnswerModbusTcp(peer, peer.mbap.substr(0, whole), now);
    peer.mbap.erase(0, whole);
  }
  return true;
}

// The sensor at the unit id answers the request as on the gateway's line,
// and the answer goes back under the request's header without the line's
// address and CRC, as late as the sensor was (and, paced, when its last
// byte arrives on that line, the request put on it once the gateway has it
// whole). A unit nobody holds is the gateway's exception 0B, and so is a
// text sensor, which gives no Modbus answer, and an answer that failed its
// CRC; an adapter's echo stays on the bench's side of the gateway.
void EmulatedBus::AnswerModbusTcp(Peer& peer, const std::string& adu,
                                  Clock::time_point arrived) {
  const uint8_t unit = static_cast<uint8_t>(adu[kMbapLength - 1]);
  const uint8_t function = static_cast<uint8_t>(adu[kMbapLength]);
  const std::string target_failed{
      static_cast<char>(function | 0x80),
      static_cast<char>(MODBUS_EXCEPTION_GATEWAY_TARGET)};
  const auto answer_with = [&](const std::string& pdu, Clock::time_point at) {
    // The request's transaction and protocol ids.
    std::string answer = adu.substr(0, kLengthAt);
    const size_t rest = pdu.size() + 1;
    answer += static_cast<char>(rest >> 8);
    answer += static_cast<char>(rest & 0xFF);
    answer += static_cast<char>(unit);
    answer += pdu;
    Send(peer, at, std::move(answer));
  };
  const auto slave = slaves_.find(unit);
  if (slave == slaves_.end() || slave->second->version() == kTextVersion) {
    answer_with(target_failed, arrived);
    return;
  }
  standin::rtu::Bytes frame(adu.begin() + kMbapLength - 1, adu.end());
  standin::rtu::AppendCrc(frame);
  peer.wire.Request(arrived, frame.size());
  const Reply reply =
      slave->second->Answer(std::string(frame.begin(), frame.end()));
  for (const Reply::Chunk& part : reply.chunks) {
    if (part.echo || part.bytes.size() < 4) continue;
    const Clock::time_point at =
        peer.wire.Answer(part.pause, part.bytes.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(part.bytes.data());
    if (!standin::rtu::CrcMatches(bytes, part.bytes.size())) {
      answer_with(target_failed, at);
      continue;
    }
    answer_with(part.bytes.substr(1, part.bytes.size() - 3), at);
  }
}

}  // namespace sensor_sim
