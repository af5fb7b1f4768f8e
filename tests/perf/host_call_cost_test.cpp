// The stand-in host builds a call's arguments only when its log or a watcher
// wants them, and a null host does nothing of its own: what each
// configuration keeps, counts, hands on and throws for a round's calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "benchmarks/perf_cases.h"
#include "host/stand_in/host_private.h"

namespace {

struct Config {
  const char* name;
  bool record_calls;
  bool watcher;
  bool null_host;
  // What the host does with every call.
  bool args_built;
  bool logged;
  bool counted;
};

void PrintTo(const Config& config, std::ostream* out) { *out << config.name; }

const Config kConfigs[] = {
    {"Recording", true, false, false, true, true, true},
    {"RecordingWatched", true, true, false, true, true, true},
    {"WatchedOnly", false, true, false, true, false, true},
    {"CountingOnly", false, false, false, false, false, true},
    {"NullHost", false, false, true, false, false, false},
    {"NullHostDespiteLogAndWatcher", true, true, true, false, false, false},
};

// A host whose calls are made here: how often their arguments were built
// and what a watcher saw.
struct CalledHost {
  HostPrivate host;
  int built = 0;
  std::vector<std::string> watched;

  void Watch() {
    host.on_call = [this](const standin::HostCall& call) {
      watched.push_back(call.name + ":" + call.args["n"].asString() + ":" +
                        call.bytes);
    };
  }

  void Call(const char* name, int n) {
    host.Enter(
        name,
        [this, n] {
          ++built;
          Json::Value args;
          args["n"] = n;
          return args;
        },
        "raw");
  }
};

struct HostCallCostTest : ::testing::TestWithParam<Config>, CalledHost {
  void SetUp() override {
    host.record_calls = GetParam().record_calls;
    host.null_host = GetParam().null_host;
    if (GetParam().watcher) Watch();
  }
};

TEST_P(HostCallCostTest, BuildsKeepsAndCountsOnlyWhatIsWanted) {
  const Config& config = GetParam();
  Call("SendSP", 1);
  Call("SendSP", 2);
  Call("SaveDeviceHistory", 3);

  EXPECT_EQ(built, config.args_built ? 3 : 0);
  EXPECT_EQ(host.calls.size(), config.logged ? 3u : 0u);
  if (config.logged) {
    EXPECT_EQ(host.calls[1].name, "SendSP");
    EXPECT_EQ(host.calls[1].args["n"].asInt(), 2);
    EXPECT_EQ(host.calls[1].bytes, "raw");
  }
  const std::vector<std::string> expected_watch =
      config.watcher && !config.null_host
          ? std::vector<std::string>{"SendSP:1:raw", "SendSP:2:raw",
                                     "SaveDeviceHistory:3:raw"}
          : std::vector<std::string>{};
  EXPECT_EQ(watched, expected_watch);
  const auto count = [this](const char* name) {
    const auto found = host.call_counts.find(name);
    return found == host.call_counts.end() ? 0 : found->second;
  };
  EXPECT_EQ(count("SendSP"), config.counted ? 2 : 0);
  EXPECT_EQ(count("SaveDeviceHistory"), config.counted ? 1 : 0);
}

TEST_P(HostCallCostTest, FaultsFireOnTheirCallUnlessTheHostIsNull) {
  const Config& config = GetParam();
  host.fail_on_call["SendSP"] = 2;
  Call("SendSP", 1);
  if (config.null_host) {
    EXPECT_NO_THROW(Call("SendSP", 2));
  } else {
    EXPECT_THROW(Call("SendSP", 2), standin::InjectedFault);
  }
}

INSTANTIATE_TEST_SUITE_P(Configs, HostCallCostTest,
                         ::testing::ValuesIn(kConfigs),
                         [](const auto& test) { return test.param.name; });

// A log and a watcher narrowed to some calls, or to calls without their
// arguments, as the fuzz targets narrow them: every call is still counted
// and still fails when told.
struct NarrowedHostTest : ::testing::Test, CalledHost {
  NarrowedHostTest() { Watch(); }
};

TEST_F(NarrowedHostTest, OnlyTheNamedCallsAreLoggedAndWatchedAndAllCounted) {
  host.logged_only = {"SaveDeviceHistory"};
  host.fail_on_call["SendSP"] = 3;
  Call("SendSP", 1);
  Call("SaveDeviceHistory", 2);
  Call("SendSP", 3);

  EXPECT_EQ(built, 1);
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0].name, "SaveDeviceHistory");
  EXPECT_EQ(host.calls[0].args["n"].asInt(), 2);
  EXPECT_EQ(watched, std::vector<std::string>{"SaveDeviceHistory:2:raw"});
  EXPECT_EQ(host.call_counts.at("SendSP"), 2);
  EXPECT_EQ(host.call_counts.at("SaveDeviceHistory"), 1);
  EXPECT_THROW(Call("SendSP", 4), standin::InjectedFault);
}

TEST_F(NarrowedHostTest, CallsWithoutArgumentsKeepNameAndBytesAndBuildNothing) {
  host.with_args = false;
  Call("SendSP", 1);
  Call("SaveDeviceHistory", 2);

  EXPECT_EQ(built, 0);
  ASSERT_EQ(host.calls.size(), 2u);
  EXPECT_EQ(host.calls[1].name, "SaveDeviceHistory");
  EXPECT_EQ(host.calls[1].bytes, "raw");
  EXPECT_TRUE(host.calls[1].args.isNull());
  EXPECT_EQ(watched, (std::vector<std::string>{"SendSP::raw",
                                               "SaveDeviceHistory::raw"}));
}

// Every measured case does its work under the null host, which neither
// frames nor sends the requests of its polls.
TEST(MeasuredCases, RoundsCompleteUnderTheNullHostWithoutFrames) {
  for (const perf::PathCase& path : perf::Paths()) {
    auto device =
        perf::ConfiguredDevice({.b_mode = 0, .version = path.version});
    int frames = 0;
    device->host().port_writer = [&frames](const standin::rtu::Bytes&) {
      ++frames;
    };
    const auto before = device->rounds_completed_.load();
    path.round(*device);
    path.round(*device);
    EXPECT_EQ(device->rounds_completed_.load() - before, 2u) << path.name;
    EXPECT_EQ(frames, 0) << path.name;
    EXPECT_TRUE(device->host().call_counts.empty()) << path.name;
  }
}

}  // namespace
