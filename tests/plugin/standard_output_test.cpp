// The plug-in's informational lines on a host's standard output that nobody
// reads: a pipe whose reader has gone. Each line is flushed as the round
// writes it, so the first write of a round meets the closed pipe.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <json/value.h>

#include "tests/support/loaded_plugin.h"

namespace {

// Standard output becomes a pipe whose read end is closed.
void StandardOutputToAPipeWithoutReader() {
  int ends[2];
  if (::pipe(ends) != 0) std::_Exit(10);
  ::close(ends[0]);
  std::fflush(stdout);
  if (::dup2(ends[1], STDOUT_FILENO) < 0) std::_Exit(11);
  ::close(ends[1]);
}

// Makes a simulated device of the loaded plug-in and runs `rounds` polls;
// the exit code says whether every one published and saved its record and
// the last reading is served.
[[noreturn]] void RunRoundsAndExit(int rounds) {
  LoadedPlugin plugin;
  auto device = plugin.NewDevice();
  device->Init({}, 5, Json::Value());
  Json::Value settings;
  settings["appSetting"]["sim"] = 1;
  settings["appSetting"]["b_mode"] = 2;
  if (!device->InitSetting(settings)) std::_Exit(12);
  for (int i = 0; i < rounds; ++i) device->RefreshStatus();
  auto& counts = device->host_private().call_counts;
  const bool complete = counts["SendSP"] == rounds &&
                        counts["SaveDeviceHistory"] == rounds &&
                        device->Get_Value(0, "value") == 24.5f;
  device.reset();
  std::_Exit(complete ? 0 : 13);
}

TEST(StandardOutputWithoutReaderDeathTest, RoundsCompleteWhenSigpipeIsIgnored) {
  EXPECT_EXIT(
      {
        std::signal(SIGPIPE, SIG_IGN);
        StandardOutputToAPipeWithoutReader();
        RunRoundsAndExit(5);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(StandardOutputWithoutReaderDeathTest, DefaultSigpipeActionEndsTheHost) {
  EXPECT_EXIT(
      {
        std::signal(SIGPIPE, SIG_DFL);
        StandardOutputToAPipeWithoutReader();
        RunRoundsAndExit(5);
      },
      ::testing::KilledBySignal(SIGPIPE), "");
}

}  // namespace
