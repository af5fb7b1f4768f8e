// The device's informational lines: their texts, in order, and how they
// reach the sink: line by line as they are said, each flushed where the
// reader needs it at once; the lines of a text record, between which no host
// call comes, in one flushed write.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/device_probe.h"
#include "tests/support/json_text.h"

namespace {

struct LinesCase {
  const char* what;
  std::function<void(DeviceProbe&)> run;
  std::string text;
  // The text written up to each flush.
  std::vector<std::string> flushed;
  std::size_t writes;
};

std::vector<std::string> FlushedPrefixes(const RecordingSink& sink) {
  std::vector<std::string> out;
  for (std::size_t end : sink.flushes()) {
    out.push_back(sink.text().substr(0, end));
  }
  return out;
}

void Receive(DeviceProbe& device, std::string chunk) {
  device.process(reinterpret_cast<unsigned char*>(chunk.data()),
                 static_cast<unsigned int>(chunk.size()));
}

TEST(DiagnosticLines, WrittenAsSaidAndFlushedWhereTheReaderNeedsThem) {
  const std::string round_end = "General Temp Humid b_mode:4\nrvSize is 0\n";
  const LinesCase cases[] = {
      {"settings",
       [](DeviceProbe& d) {
         d.InitSetting(settings_json::WithAppSetting(
             R"({"b_mode": 4, "signal_index": 2})"));
       },
       "GeneralTempHumid signal_index:2\nInitSetting 3 b_mode_:4\n",
       {"GeneralTempHumid signal_index:2\nInitSetting 3 b_mode_:4\n"},
       2},
      {"register answer",
       [](DeviceProbe& d) {
         const uint16_t registers[] = {6500, 4550};
         d.deliver_registers(SPModbus::HOLDING_REGISTERS, registers, 2);
       },
       "process_payload version:1\n" + round_end,
       {"process_payload version:1\n" + round_end},
       3},
      {"text line",
       [](DeviceProbe& d) {
         d.version_ = 8;
         Receive(d, "Te:+21.5C\r\n");
         Receive(d, "Hu:40.0%\r\n");
       },
       "now we get string Te:+21.5C\rHu:40.0%\r\n\nmatch temp?+\n" + round_end,
       {"now we get string Te:+21.5C\rHu:40.0%\r\n\nmatch temp?+\n",
        "now we get string Te:+21.5C\rHu:40.0%\r\n\nmatch temp?+\n" +
            round_end},
       3},
  };
  for (const LinesCase& c : cases) {
    DeviceProbe device;
    device.data_id_ = 3;
    device.b_mode_ = 4;
    c.run(device);
    EXPECT_EQ(device.diagnostics.text(), c.text) << c.what;
    EXPECT_EQ(FlushedPrefixes(device.diagnostics), c.flushed) << c.what;
    EXPECT_EQ(device.diagnostics.writes(), c.writes) << c.what;
  }
}

}  // namespace
