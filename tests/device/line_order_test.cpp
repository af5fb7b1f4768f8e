// The device's lines among the host's own calls, on one stream: a host that
// logs every call it is handed to the standard output the device writes to
// must see each line before the host call that follows it, and must find on
// its output, at each call, everything up to the last line flushed before
// it; a host that dies inside a call keeps the lines said before it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include <json/value.h>

#include "host/stand_in/get_ttime_hooks.h"
#include "tests/support/device_probe.h"
#include "tests/support/loaded_plugin.h"

namespace {

// A temporary file behind a fully buffered stdio stream, as a host's log
// file or pipe is: what the stream holds reaches the file when it is flushed.
class SharedStream {
 public:
  SharedStream() : file_(std::tmpfile()) {
    if (file_ != nullptr) std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
  }
  ~SharedStream() {
    if (file_ != nullptr) std::fclose(file_);
  }
  SharedStream(const SharedStream&) = delete;
  SharedStream& operator=(const SharedStream&) = delete;

  std::FILE* stream() const { return file_; }

  // What has reached the file, without the stream's buffer.
  std::string OnFile() const {
    const int fd = ::fileno(file_);
    struct stat status {};
    if (::fstat(fd, &status) != 0) return "<fstat failed>";
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    const ssize_t got = ::pread(fd, text.data(), text.size(), 0);
    text.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return text;
  }

  // Everything written to the stream.
  std::string All() const {
    std::fflush(file_);
    return OnFile();
  }

 private:
  std::FILE* file_;
};

// One host call as the host saw it: its name, and what had reached the
// file when it was made.
struct SeenCall {
  std::string name;
  std::string on_file;
  bool operator==(const SeenCall&) const = default;
};

void PrintTo(const SeenCall& call, std::ostream* out) {
  *out << call.name << " with on file: \"" << call.on_file << "\"";
}

// The host logs each call's name to the shared stream, get_ttime's too.
class LoggingHost {
 public:
  LoggingHost(DeviceProbe& device, const SharedStream& stream)
      : stream_(stream), ttime_scope_(ttime_) {
    device.host().on_call = [this](const standin::HostCall& call) {
      Log(call.name);
    };
    ttime_.on_call = [this] { Log("get_ttime"); };
  }

  const std::vector<SeenCall>& seen() const { return seen_; }

 private:
  void Log(const std::string& name) {
    seen_.push_back({name, stream_.OnFile()});
    std::fputs((name + "\n").c_str(), stream_.stream());
  }

  const SharedStream& stream_;
  std::vector<SeenCall> seen_;
  standin::GetTtimeHooks ttime_;
  standin::ScopedGetTtimeHooks ttime_scope_;
};

// What the stream is to carry, in order: the host's calls, and the
// device's lines, those the round flushes marked.
struct Step {
  enum class Kind { kCall, kLine, kFlushedLine };
  Kind kind;
  std::string text;
};
using Steps = std::vector<Step>;

Step Call(const std::string& name) { return {Step::Kind::kCall, name}; }
Step Line(const std::string& text) { return {Step::Kind::kLine, text}; }
Step Flushed(const std::string& text) {
  return {Step::Kind::kFlushedLine, text};
}

Steps Join(std::initializer_list<Steps> parts) {
  Steps out;
  for (const Steps& part : parts)
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

std::string TextOf(const Step& step) {
  return step.kind == Step::Kind::kCall ? step.text + "\n" : step.text;
}

std::string TextOf(const Steps& steps) {
  std::string text;
  for (const Step& step : steps) text += TextOf(step);
  return text;
}

// Each call with the text up to the last flushed line before it.
std::vector<SeenCall> CallsOf(const Steps& steps) {
  std::vector<SeenCall> calls;
  std::string text;
  std::string flushed;
  for (const Step& step : steps) {
    if (step.kind == Step::Kind::kCall) calls.push_back({step.text, flushed});
    text += TextOf(step);
    if (step.kind == Step::Kind::kFlushedLine) flushed = text;
  }
  return calls;
}

// The start and the end of every round: the stamp, the record published,
// the host's reset and the two basic checks; the batch check, announced by
// the flushed size of its list, and the history record.
const Steps kStampAndBasicChecks = {Call("get_ttime"), Call("SendSP"),
                                    Call("Reset"), Call("CheckThreshold"),
                                    Call("CheckThreshold")};
Steps BatchAndHistory(int rules) {
  return {Flushed("rvSize is " + std::to_string(rules) + "\n"),
          Call("DoBatchCheckThreshold"), Call("SaveDeviceHistory")};
}
Steps ModeLine(int mode) {
  return {Line("General Temp Humid b_mode:" + std::to_string(mode) + "\n")};
}

const Steps kVersionOneAnswer = {Line("process_payload version:1\n")};

void AnswerVersionOne(DeviceProbe& device) {
  const uint16_t registers[] = {6500, 4550};
  device.deliver_registers(SPModbus::HOLDING_REGISTERS, registers, 2);
}

void Receive(DeviceProbe& device, std::string chunk) {
  device.process(reinterpret_cast<unsigned char*>(chunk.data()),
                 static_cast<unsigned int>(chunk.size()));
}

struct RoundCase {
  const char* what;
  int mode;
  std::function<void(DeviceProbe&)> prepare;
  std::function<void(DeviceProbe&)> round;
  Steps steps;
};

void NoPreparation(DeviceProbe&) {}

std::vector<RoundCase> RoundCases() {
  const auto answer_in_mode = [](int mode, auto prepare,
                                 const Steps& mode_calls, int rules) {
    return RoundCase{
        "register answer", mode, prepare, AnswerVersionOne,
        Join({kVersionOneAnswer, kStampAndBasicChecks, ModeLine(mode),
              mode_calls, BatchAndHistory(rules)})};
  };
  const Steps table_checks(4, Call("CheckThreshold"));
  return {
      answer_in_mode(0, NoPreparation, {}, 2),
      answer_in_mode(
          1,
          [](DeviceProbe& d) {
            d.ai_rule_map_["湿度"] = {"911143200002", "湿度行"};
          },
          Join({table_checks, {Call("CheckThreshold")}}), 7),
      answer_in_mode(
          2, [](DeviceProbe& d) { d.alarm_level_map_["111200070010"] = 1; },
          {Call("CheckThresholdBool")}, 3),
      answer_in_mode(
          3, [](DeviceProbe& d) { d.alarm_level_map_["017010"] = 1; },
          {Call("CheckThresholdBool")}, 3),
      answer_in_mode(4, NoPreparation, {}, 2),
      answer_in_mode(
          5,
          [](DeviceProbe& d) {
            d.up_threshold_map_["温度"] = {"2001", 30.0f, 28.0f, false, 1};
          },
          {Call("CheckThresholdBool")}, 3),
      {"two-step answers", 4,
       [](DeviceProbe& d) {
         d.version_ = 5;
         d.RefreshStatus();
       },
       [](DeviceProbe& d) {
         const uint16_t temperature[] = {6500};
         const uint16_t humidity[] = {4550};
         d.deliver_registers(SPModbus::HOLDING_REGISTERS, temperature, 1);
         d.deliver_registers(SPModbus::HOLDING_REGISTERS, humidity, 1);
       },
       Join(
           {{Line("process_payload version:5\n"), Call("modbus_read_registers"),
             Line("process_payload version:5\n")},
            kStampAndBasicChecks,
            ModeLine(4),
            BatchAndHistory(2)})},
      {"text line", 4, [](DeviceProbe& d) { d.version_ = 8; },
       [](DeviceProbe& d) { Receive(d, "Te:+21.5C Hu:40.0%\r\n"); },
       Join({{Flushed("now we get string Te:+21.5C Hu:40.0%\r\n\n"
                      "match temp?+\n")},
             kStampAndBasicChecks,
             ModeLine(4),
             BatchAndHistory(2)})},
      {"simulation", 4, [](DeviceProbe& d) { d.sim_ = true; },
       [](DeviceProbe& d) { d.RefreshStatus(); },
       Join({kStampAndBasicChecks, ModeLine(4), BatchAndHistory(2)})},
      {"cache load", 4, NoPreparation,
       [](DeviceProbe& d) {
         ASSERT_TRUE(d.LoadFromCache(probe::BytesOf(d.data_)));
       },
       Join({kStampAndBasicChecks, ModeLine(4), BatchAndHistory(2)})},
  };
}

// A device whose lines go to the shared stream, in one of the cases' modes,
// with a host that batches one rule evaluation per check.
struct SharedStreamDevice {
  explicit SharedStreamDevice(int mode) : sink(stream.stream()) {
    device.SetDiagnostics(sink);
    device.b_mode_ = mode;
    device.host().rules_per_check = 1;
  }
  SharedStream stream;
  diagnostics::StreamSink sink;
  DeviceProbe device;
};

TEST(LineOrder, EachLineComesBeforeTheHostCallAfterItAndFlushedWhereDue) {
  for (const RoundCase& c : RoundCases()) {
    SCOPED_TRACE(std::string(c.what) + ", mode " + std::to_string(c.mode));
    SharedStreamDevice shared(c.mode);
    ASSERT_NE(shared.stream.stream(), nullptr);
    c.prepare(shared.device);
    shared.device.host().ClearCalls();

    LoggingHost host(shared.device, shared.stream);
    c.round(shared.device);
    EXPECT_EQ(shared.stream.All(), TextOf(c.steps));
    EXPECT_EQ(host.seen(), CallsOf(c.steps));
  }
}

TEST(LineOrder, AHostThatThrowsInItsBatchCheckHasTheRoundsLinesBeforeIt) {
  SharedStreamDevice shared(4);
  ASSERT_NE(shared.stream.stream(), nullptr);
  shared.device.host().fail_on_call["DoBatchCheckThreshold"] = 1;
  LoggingHost host(shared.device, shared.stream);

  EXPECT_THROW(AnswerVersionOne(shared.device), standin::InjectedFault);
  const Steps steps = Join({kVersionOneAnswer,
                            kStampAndBasicChecks,
                            ModeLine(4),
                            {Flushed("rvSize is 2\n")},
                            {Call("DoBatchCheckThreshold")}});
  EXPECT_EQ(shared.stream.All(), TextOf(steps)) << "and nothing after it";
  EXPECT_EQ(host.seen(), CallsOf(steps));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The loaded plug-in with its own sink, the process's standard output, in
// a host whose standard output is a fully buffered file and that prints
// every call it is handed there; it ends the process inside its batch
// check, as a host that aborts does, without flushing its stream.
[[noreturn]] void RoundEndedInsideTheBatchCheck(const std::string& path) {
  LoadedPlugin plugin;
  auto device = plugin.NewDevice();
  device->Init({}, 5, Json::Value());
  Json::Value settings;
  settings["appSetting"]["sim"] = 1;
  settings["appSetting"]["b_mode"] = 4;
  if (!device->InitSetting(settings)) std::_Exit(12);

  std::fflush(stdout);
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (file < 0 || ::dup2(file, STDOUT_FILENO) < 0) std::_Exit(13);
  ::close(file);
  std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);

  HostPrivate& host = device->host_private();
  host.rules_per_check = 1;
  host.on_call = [](const standin::HostCall& call) {
    if (call.name == "DoBatchCheckThreshold") std::_Exit(0);
    std::printf("%s\n", call.name.c_str());
  };
  standin::GetTtimeHooks ttime;
  ttime.on_call = [] { std::printf("get_ttime\n"); };
  const standin::ScopedGetTtimeHooks ttime_scope(ttime);
  device->RefreshStatus();
  std::_Exit(14);
}

TEST(LineOrderDeathTest, AHostThatDiesInItsBatchCheckKeepsTheRoundsLines) {
  const char* scratch = std::getenv("TEST_TMPDIR");
  const std::string path =
      std::string(scratch != nullptr ? scratch : "/tmp/") + "died_in_batch.out";
  EXPECT_EXIT(RoundEndedInsideTheBatchCheck(path), ::testing::ExitedWithCode(0),
              "");
  EXPECT_EQ(ReadFile(path), TextOf(Join({kStampAndBasicChecks,
                                         ModeLine(4),
                                         {Flushed("rvSize is 2\n")}})));
}

}  // namespace
