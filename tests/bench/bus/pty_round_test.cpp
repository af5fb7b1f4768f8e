// End to end over a pseudo-terminal: the emulated sensor (libmodbus for the
// register versions) serves known values, the stand-in host's Modbus master
// polls it through a real termios port, and the plug-in publishes them.
#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <memory>

#include "tests/support/device_probe.h"
#include "tests/support/loaded_plugin.h"
#include "tools/sensor-bench/line/serial_port.h"
#include "tools/sensor-sim/emulator.h"

namespace {

using Clock = std::chrono::steady_clock;

// Generous: the machine may be loaded; a round normally takes milliseconds.
constexpr auto kRoundLimit = std::chrono::seconds(10);

constexpr double kTemperature = -12.5;  // exact in every encoding
constexpr double kHumidity = 47.5;

struct PtyRound {
  LoadedPlugin plugin;
  std::unique_ptr<SMDSPDevice> device = plugin.NewDevice();
  std::unique_ptr<sensor_sim::Emulator> sensor;
  std::unique_ptr<bench::SerialPort> port;

  void Start(int version, const sensor_sim::Profile& profile) {
    sensor = std::make_unique<sensor_sim::Emulator>(
        sensor_sim::EmulatorOptions{version, 3, profile});
    device->Init({}, 42, Json::Value());
    Json::Value settings;
    settings["appSetting"]["version"] = version;
    settings["appSetting"]["b_mode"] = 4;  // no mode-specific passes
    settings["link"]["slave"] = 3;
    settings["link"]["timeout_ms"] = 5000;
    device->InitSetting(settings);
    HostPrivate& host = device->host_private();
    port = std::make_unique<bench::SerialPort>(sensor->path(), host.link);
    host.port_writer = [this](const standin::rtu::Bytes& frame) {
      port->Write(frame.data(), frame.size());
    };
  }

  // One poll, fed with what the port delivers until a record is published.
  bool Round() {
    HostPrivate& host = device->host_private();
    const size_t before = host.CallsNamed("SendSP").size();
    device->RefreshStatus();
    const auto limit = Clock::now() + kRoundLimit;
    // Until a record is out, or the request is over without one.
    while (host.CallsNamed("SendSP").size() == before &&
           !host.modbus.ExpireIfDue() && host.modbus.InFlight() &&
           Clock::now() < limit) {
      pollfd in{port->fd(), POLLIN, 0};
      if (::poll(&in, 1, 100) <= 0) continue;
      unsigned char chunk[512];
      const size_t n = port->Read(chunk, sizeof chunk);
      if (n > 0) device->process(chunk, static_cast<unsigned int>(n));
    }
    return host.CallsNamed("SendSP").size() > before;
  }

  GeneralTempHumid_Data_t Last() {
    return probe::RecordOf(
        device->host_private().CallsNamed("SendSP").back().bytes);
  }
};

sensor_sim::Profile Constant(double temperature, double humidity) {
  sensor_sim::Profile profile;
  profile.temperature = sensor_sim::Waveform::Constant(temperature);
  profile.humidity = sensor_sim::Waveform::Constant(humidity);
  return profile;
}

class RegisterVersionOverPty : public ::testing::TestWithParam<int> {};

TEST_P(RegisterVersionOverPty, PublishedRecordCarriesTheServedValues) {
  PtyRound round;
  round.Start(GetParam(), Constant(kTemperature, kHumidity));
  ASSERT_TRUE(round.Round()) << "no reading within the limit";
  const GeneralTempHumid_Data_t record = round.Last();
  EXPECT_EQ(+record.data_id, 42u);
  EXPECT_FLOAT_EQ(+record.temperature, static_cast<float>(kTemperature));
  EXPECT_FLOAT_EQ(+record.humidity, static_cast<float>(kHumidity));
  EXPECT_EQ(round.device->host_private().modbus.counters().bad_frames, 0u);
}

INSTANTIATE_TEST_SUITE_P(Versions, RegisterVersionOverPty,
                         ::testing::Values(1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12,
                                           13),
                         [](const auto& test) {
                           return "v" + std::to_string(test.param);
                         });

TEST(TextLineSensorOverPty, TwoLineRecordIsPublished) {
  PtyRound round;
  round.Start(8, Constant(23.5, 45.2));
  ASSERT_TRUE(round.Round());
  EXPECT_FLOAT_EQ(+round.Last().temperature, 23.5f);
  EXPECT_FLOAT_EQ(+round.Last().humidity, 45.2f);
}

TEST(FaultsOverPty, GarbledAnswerIsDroppedAndTheNextRoundReads) {
  PtyRound round;
  sensor_sim::Profile profile = Constant(21.5, 40.0);
  profile.garble_every = 2;  // the second answer of every two
  round.Start(1, profile);
  HostPrivate& host = round.device->host_private();
  host.modbus.SetTiming(std::chrono::milliseconds(2000),
                        std::chrono::microseconds(0));
  ASSERT_TRUE(round.Round());
  EXPECT_FALSE(round.Round());  // the garbled answer is never decoded
  EXPECT_EQ(host.modbus.counters().bad_frames, 1u);
  EXPECT_EQ(host.modbus.counters().timeouts, 1u);
  ASSERT_TRUE(round.Round());
  EXPECT_FLOAT_EQ(+round.Last().temperature, 21.5f);
  EXPECT_EQ(host.CallsNamed("SendSP").size(), 2u);
}

}  // namespace
