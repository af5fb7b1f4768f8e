// Modbus answers for every sensor version: polls, raw line bytes, well-formed
// or damaged answer frames through the stand-in host's Modbus-RTU master,
// answers handed straight to process_payload, and time passing, in the order
// the input chooses, with any gain, offset, temperature adjustment and
// previous reading. A round may only come from a frame the master could
// accept, every accepted answer that reads completes its round, and what it
// publishes is what an independent model of the decoding computes, bit for
// bit.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "fuzz/decoding_model.h"
#include "fuzz/fuzz_support.h"
#include "host/stand_in/rtu_frame.h"
#include "tests/rtu/rtu_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = standin::RtuMaster::Clock;

constexpr int kListedVersions = 13;
constexpr int kTwoStepVersion = 5;
// Its bytes are text lines, never Modbus answers.
constexpr int kTextLineVersion = 8;
constexpr int kAwaitingTemperature = 10;
constexpr uint32_t kDataId = 5185;
// The steps one input takes at most: enough for a spike held over its whole
// run of rounds and a few exchanges more; an input of polls alone would
// otherwise run thousands of them.
constexpr int kMostSteps = 160;

// The CRC itself is checked against known frames by the master's own tests.
using standin::rtu::AppendCrc;
using standin::rtu::CrcMatches;

// The request on the line, as its frame says.
struct Request {
  uint8_t slave = 0;
  uint8_t function = 0;
  uint16_t count = 0;
};

Request RequestOf(const Bytes& frame) {
  return {frame[0], frame[1], static_cast<uint16_t>(frame[4] << 8 | frame[5])};
}

Bytes AnswerFrame(const Request& request,
                  const std::vector<uint16_t>& registers) {
  return rtu_test::AnswerFrame(request.slave, request.function, registers);
}

// The complete, intact frames for `request` in the bytes received since it
// went out: the answers' registers, and whether an exception response is
// among them.
struct Frames {
  std::vector<std::vector<uint16_t>> answers;
  bool exception = false;
};

Frames FramesIn(const Bytes& stream, const Request& request) {
  Frames frames;
  const size_t answer_length = 5 + 2 * size_t{request.count};
  for (size_t at = 0; at + 5 <= stream.size(); ++at) {
    const uint8_t* frame = stream.data() + at;
    const size_t left = stream.size() - at;
    if (frame[0] != request.slave) continue;
    if (frame[1] == (request.function | 0x80) && CrcMatches(frame, 5)) {
      frames.exception = true;
    }
    if (frame[1] != request.function || frame[2] != 2 * request.count ||
        left < answer_length || !CrcMatches(frame, answer_length)) {
      continue;
    }
    std::vector<uint16_t>& registers = frames.answers.emplace_back();
    for (size_t i = 0; i < request.count; ++i) {
      registers.push_back(
          static_cast<uint16_t>(frame[3 + 2 * i] << 8 | frame[4 + 2 * i]));
    }
  }
  return frames;
}

float AnyFloat(FuzzedDataProvider& input) {
  const uint32_t bits = input.ConsumeIntegral<uint32_t>();
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// One of the thirteen versions, or a version the table does not list.
int VersionFrom(FuzzedDataProvider& input) {
  const int pick = input.ConsumeIntegralInRange(0, kListedVersions);
  if (pick > 0) return pick;
  const int unlisted = input.ConsumeIntegral<int>();
  return unlisted >= 1 && unlisted <= kListedVersions ? unlisted + 100
                                                      : unlisted;
}

// What can go wrong with an answer on the line.
enum class Damage {
  kNone,
  kFlippedBit,
  kForeignSlave,
  kException,
  kCut,
  kLast
};

// The host's Modbus layer answers an exception response with on_error, which
// prints a line of its own for every one of them; here they are counted
// instead, and answered as the host answers them.
class SilentErrorsDevice : public DeviceProbe {
 public:
  int on_error() override {
    ++errors;
    return 0;
  }

  unsigned int errors = 0;
};

class Session {
 public:
  Session(SilentErrorsDevice& device, FuzzedDataProvider& input)
      : input_(input), device_(device), watch_(device.host()) {
    device_.data_id_ = kDataId;
    device_.data_.data_id = kDataId;
    device_.b_mode_ = 4;  // no mode-specific passes: the answers are the point
    device_.version_ = VersionFrom(input);
    device_.adjust_ = AnyFloat(input);
    device_.a_ = AnyFloat(input);
    device_.b_ = AnyFloat(input);
    device_.ta_ = AnyFloat(input);
    device_.tb_ = AnyFloat(input);
    device_.data_.temperature = AnyFloat(input);  // as restored from a cache
    HostPrivate& host = device_.host();
    host.modbus.SetClock([this] { return now_; });
    host.port_writer = [this](const Bytes& frame) {
      request_ = RequestOf(frame);
      stream_.clear();
    };
  }

  void Run() {
    for (int step = 0; step < kMostSteps && input_.remaining_bytes() > 0;
         ++step) {
      switch (input_.ConsumeIntegralInRange(0, 4)) {
        case 0:
          Poll();
          break;
        case 1:
          if (TextLines()) break;
          Feed(input_.ConsumeBytes<uint8_t>(
              input_.ConsumeIntegralInRange<size_t>(0, 300)));
          break;
        case 2:
          SendAnswer();
          break;
        case 3:
          DeliverDirectly();
          break;
        default:
          now_ +=
              std::chrono::milliseconds(input_.ConsumeIntegralInRange(0, 2000));
          break;
      }
    }
  }

 private:
  HostPrivate& host() { return device_.host(); }
  bool TwoStep() const { return device_.version_ == kTwoStepVersion; }
  bool TextLines() const { return device_.version_ == kTextLineVersion; }

  bool RequestLive() {
    const standin::RtuMaster& master = host().modbus;
    return master.InFlight() && now_ <= master.Deadline();
  }

  std::vector<uint16_t> Registers(size_t count) {
    std::vector<uint16_t> values(count);
    for (uint16_t& value : values) value = input_.ConsumeIntegral<uint16_t>();
    return values;
  }

  void Poll() {
    const fuzz::Tally before = watch_.tally();
    const int result = device_.RefreshStatus();
    fuzz::Require(fuzz::RoundsBetween(before, watch_.tally()) == 0,
                  "a poll of a polled sensor publishes nothing");
    fuzz::Require(result == 1, "a poll answers 1");
    if (TwoStep()) {
      fuzz::Require(device_.step_ == kAwaitingTemperature,
                    "a poll restarts the two-step exchange");
    }
  }

  // Bytes from the line through `process` and the master. Returns the rounds.
  int Feed(Bytes bytes) {
    const bool live = RequestLive();
    const fuzz::Tally before = watch_.tally();
    const unsigned int accepted_before = host().modbus.counters().answers;
    const unsigned int exceptions_before = host().modbus.counters().exceptions;
    const unsigned int errors_before = device_.errors;
    stream_.insert(stream_.end(), bytes.begin(), bytes.end());
    const Bytes stream = stream_;  // a request sent in the round clears it
    const std::optional<Request> request = request_;
    const State state = StateNow();

    device_.process(bytes.data(), static_cast<unsigned int>(bytes.size()));

    const int rounds = fuzz::RoundsBetween(before, watch_.tally());
    const unsigned int accepted =
        host().modbus.counters().answers - accepted_before;
    fuzz::Require(rounds <= static_cast<int>(accepted),
                  "no round without an accepted answer");
    fuzz::Require(rounds <= 1, "one answer, one round");
    RequireRecordIntact();
    const unsigned int exceptions =
        host().modbus.counters().exceptions - exceptions_before;
    fuzz::Require(device_.errors - errors_before == exceptions,
                  "every exception response the master takes is an error");
    if (accepted == 0 && exceptions == 0) return rounds;

    fuzz::Require(live && request.has_value(),
                  "frames only for a live request");
    const Frames frames = FramesIn(stream, *request);
    if (exceptions > 0) {
      fuzz::Require(frames.exception && rounds == 0,
                    "an exception response is intact and makes no round");
      return rounds;
    }
    bool received = false;
    for (const auto& registers : frames.answers) {
      received = received || std::equal(registers.begin(), registers.end(),
                                        device_.reg_values_);
    }
    fuzz::Require(received,
                  "the registers come unchanged from an intact answer frame");
    if (rounds == 1) watch_.RequireLastRoundCarries(device_.data_);
    if (accepted == 1) {
      RequireDecoded(
          std::vector<uint16_t>(device_.reg_values_,
                                device_.reg_values_ + request->count),
          state, rounds);
    }
    return rounds;
  }

  // An answer frame for the request on the line, maybe damaged.
  void SendAnswer() {
    if (!request_ || TextLines()) return;
    const bool live = RequestLive();
    // Nothing buffered that a damaged frame could complete into an intact one.
    const bool fresh = stream_.empty();
    const int step = device_.step_;
    const std::vector<uint16_t> registers = Registers(request_->count);
    const bool reads = Reads(registers, step);
    Bytes frame = AnswerFrame(*request_, registers);
    const auto damage = static_cast<Damage>(
        input_.ConsumeIntegralInRange(0, static_cast<int>(Damage::kLast) - 1));
    switch (damage) {
      case Damage::kNone:
        break;
      case Damage::kFlippedBit: {
        const size_t bit =
            input_.ConsumeIntegralInRange<size_t>(0, frame.size() * 8 - 1);
        frame[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        break;
      }
      case Damage::kForeignSlave:
        frame[0] = static_cast<uint8_t>(request_->slave + 1);
        frame.resize(frame.size() - 2);
        AppendCrc(frame);
        break;
      case Damage::kException:
        frame = rtu_test::ExceptionFrame(request_->slave, request_->function,
                                         input_.ConsumeIntegral<uint8_t>());
        break;
      case Damage::kCut:
        frame.resize(
            input_.ConsumeIntegralInRange<size_t>(0, frame.size() - 1));
        break;
      case Damage::kLast:
        break;
    }
    const unsigned int exceptions_before = host().modbus.counters().exceptions;
    const unsigned int answers_before = host().modbus.counters().answers;
    const int rounds = Feed(frame);
    const bool exception_first =
        host().modbus.counters().exceptions != exceptions_before;
    if (damage != Damage::kNone) {
      fuzz::Require(!fresh || rounds == 0, "no round from a damaged answer");
      return;
    }
    // Bytes held from before may make an intact answer of their own with the
    // first bytes of this one (its CRC matching by chance), which the master
    // takes first, ending the request: another answer than this one was
    // taken.
    const bool earlier_taken =
        host().modbus.counters().answers != answers_before &&
        !std::equal(registers.begin(), registers.end(), device_.reg_values_);
    // An exception response held behind a partial frame may come first.
    if (!live || exception_first || earlier_taken) return;
    const bool first_of_two = TwoStep() && step == kAwaitingTemperature;
    const bool ignored = TwoStep() && step != kAwaitingTemperature &&
                         step != kAwaitingTemperature + 1;
    fuzz::Require(rounds == (first_of_two || ignored || !reads ? 0 : 1),
                  "an intact answer to a live request completes its round");
    if (first_of_two && reads) {
      fuzz::Require(host().modbus.InFlight(),
                    "the temperature answer asks for the humidity");
    }
  }

  // The host's Modbus layer hands over values without any framing.
  void DeliverDirectly() {
    const int step = device_.step_;
    const std::vector<uint16_t> values =
        Registers(input_.ConsumeIntegralInRange<size_t>(0, 125));
    const auto table = input_.ConsumeBool() ? SPModbus::HOLDING_REGISTERS
                                            : SPModbus::INPUT_REGISTERS;
    const fuzz::Tally before = watch_.tally();
    const State state = StateNow();
    const bool reads = Reads(values, step);
    const int result = device_.deliver_registers(
        table, values.data(), static_cast<unsigned int>(values.size()));
    const int rounds = fuzz::RoundsBetween(before, watch_.tally());
    RequireRecordIntact();
    RequireDecoded(values, state, rounds);
    if (!TwoStep()) {
      fuzz::Require(result == 0 && rounds == (reads ? 1 : 0),
                    "each answer that reads ends a round");
    } else if (step == kAwaitingTemperature) {
      fuzz::Require(result == (reads ? 1 : 0) && rounds == 0,
                    "the first of two answers asks for the second");
    } else {
      fuzz::Require(result == 0, "the last answer of a round answers 0");
      fuzz::Require(
          rounds == (step == kAwaitingTemperature + 1 && reads ? 1 : 0),
          "only the humidity answer ends a two-step round");
    }
    if (rounds == 1) watch_.RequireLastRoundCarries(device_.data_);
  }

  // The device's state that an answer's outcome depends on.
  struct State {
    int step;
    float previous;  // the reading published last
    int spike_count;
  };

  State StateNow() const {
    return {device_.step_, device_.data_.temperature, device_.spike_count_};
  }

  model::Calibration CalibrationNow() const {
    return {device_.adjust_, device_.ta_, device_.tb_, device_.a_, device_.b_};
  }

  // Whether an answer with `registers` reads, in the model: long enough for
  // what its step decodes, and every value it decodes a finite number.
  bool Reads(const std::vector<uint16_t>& registers, int step) const {
    const int version = device_.version_;
    const model::Calibration c = CalibrationNow();
    if (!TwoStep()) {
      return model::Temperature(version, registers, c) &&
             model::Humidity(version, registers, c);
    }
    if (step == kAwaitingTemperature) {
      return model::Temperature(version, registers, c).has_value();
    }
    return model::Humidity(version, registers, c).has_value();
  }

  static bool SameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
  }

  // What the device made of one answer against what the model says it must.
  void RequireDecoded(const std::vector<uint16_t>& registers,
                      const State& before, int rounds) {
    const int version = device_.version_;
    const model::Calibration c = CalibrationNow();
    if (TwoStep()) {
      if (before.step == kAwaitingTemperature) {
        const std::optional<float> t =
            model::Temperature(version, registers, c);
        fuzz::Require(rounds == 0, "the temperature answer ends no round");
        fuzz::Require(device_.step_ ==
                          (t ? kAwaitingTemperature + 1 : kAwaitingTemperature),
                      "a temperature that reads asks for the humidity");
        if (t) pending_temperature_ = *t;
      } else if (before.step == kAwaitingTemperature + 1) {
        const std::optional<float> h = model::Humidity(version, registers, c);
        fuzz::Require(rounds == (h ? 1 : 0),
                      "a humidity that reads ends the round");
        if (h) {
          fuzz::Require(
              SameBits(device_.data_.temperature, pending_temperature_) &&
                  SameBits(device_.data_.humidity, *h),
              "the two-step reading is the model's");
        }
      }
      return;
    }
    const std::optional<float> t = model::Temperature(version, registers, c);
    const std::optional<float> h = model::Humidity(version, registers, c);
    fuzz::Require(rounds == (t && h ? 1 : 0),
                  "an answer that reads makes a round, one that fails none");
    if (!(t && h)) {
      fuzz::Require(device_.spike_count_ == before.spike_count &&
                        SameBits(device_.data_.temperature, before.previous),
                    "a failed read leaves the reading and the filter alone");
      return;
    }
    const model::Filtered f =
        model::SpikeFilter(version, *t, before.previous, before.spike_count);
    fuzz::Require(SameBits(device_.data_.temperature, f.temperature),
                  "the published temperature is the model's");
    fuzz::Require(SameBits(device_.data_.humidity, *h),
                  "the published humidity is the model's");
    fuzz::Require(device_.spike_count_ == f.spike_count,
                  "the spike count is the model's");
  }

  void RequireRecordIntact() {
    fuzz::Require(+device_.data_.data_id == kDataId, "the data id is kept");
  }

  FuzzedDataProvider& input_;
  SilentErrorsDevice& device_;
  // The records published and saved, counted as the calls come: looking
  // them up in the host's counts after every step would cost more.
  fuzz::RecordWatch watch_;
  Clock::time_point now_{};
  std::optional<Request> request_;
  Bytes stream_;  // received since the request on the line went out
  // A two-step sensor's temperature, as the model computed it from the
  // first answer.
  float pending_temperature_ = 0.0f;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  fuzz::ReusedDevice<SilentErrorsDevice> reused;
  Session session(reused.device(), input);
  session.Run();
  return 0;
}
