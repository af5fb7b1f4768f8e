// Devices on many threads at once, as a host with several serial-port loops
// drives them: rounds on every acquisition path, value queries, cache loads
// and snapshot rebuilds, with devices made directly and by the dlopen'ed
// plug-in's shared provider. Devices share nothing, so the thread sanitizer
// build must stay silent. Within one device, a snapshot rebuild on another
// thread contends for the mutex that the round's rule walk holds, and value
// queries on other threads read the readings that the rounds publish.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ratio>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "tests/hardening/round_scenarios.h"
#include "tests/support/loaded_plugin.h"
#include "tests/support/per_thread_clock.h"
#include "tests/support/site_folder.h"

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 40;
constexpr int kCacheLoadEvery = 4;

int Published(SMDVDevice& device) {
  const auto& counts = device.host_private().call_counts;
  const auto found = counts.find("SendSP");
  return found == counts.end() ? 0 : found->second;
}

// One serial-port loop of the host: a device of every mode on one path, and
// a simulated device from the plug-in, driven in turn.
void HostLoop(const LoadedPlugin& plugin, const scenarios::Path& path) {
  std::vector<std::unique_ptr<DeviceProbe>> devices;
  for (const scenarios::Mode& mode : scenarios::Modes()) {
    devices.push_back(scenarios::ConfiguredDevice(mode, path));
  }
  const std::unique_ptr<SMDSPDevice> loaded = plugin.NewDevice();
  ASSERT_NE(loaded, nullptr);
  loaded->InitSetting(ParseJson(R"({"appSetting":{"sim":1,"b_mode":5}})"));

  int rounds = 0;
  for (int round = 0; round < kRounds; ++round) {
    const bool cache_load = round % kCacheLoadEvery == 0;
    for (const auto& device : devices) {
      path.round(*device);
      const float temperature = device->data_.temperature;
      EXPECT_FLOAT_EQ(device->Get_Value(0, "value"), temperature);
      device->GenJsonData();
      if (cache_load) device->LoadFromCache(probe::BytesOf(device->data_));
    }
    loaded->RefreshStatus();
    EXPECT_FLOAT_EQ(loaded->Get_Value(0, "humid"), 36.0f);
    if (cache_load) {
      GeneralTempHumid_Data_t record{};
      record.temperature = 24.5f;
      record.humidity = 36.0f;
      loaded->LoadFromCache(probe::BytesOf(record));
    }
    rounds += cache_load ? 2 : 1;
  }
  for (const auto& device : devices) EXPECT_EQ(Published(*device), rounds);
  EXPECT_EQ(Published(*loaded), rounds);
}

class ConcurrencyTest : public SiteFolder {
 protected:
  void SetUp() override {
    SiteFolder::SetUp();
    scenarios::WriteRuleFile();
  }
  void TearDown() override { SiteFolder::TearDown(); }
};

TEST_F(ConcurrencyTest, DevicesOnTheirOwnThreadsShareNothing) {
  const LoadedPlugin plugin;
  std::vector<std::thread> loops;
  for (int t = 0; t < kThreads; ++t) {
    const auto& path = scenarios::Paths()[t % scenarios::Paths().size()];
    loops.emplace_back([&plugin, &path] { HostLoop(plugin, path); });
  }
  for (auto& loop : loops) loop.join();
}

// Value queries on several threads while one thread runs the rounds and
// cache loads of one device, as a host may query between the rounds of its
// serial-port loop. The rounds publish calibrated readings (offset 100) that
// never equal a raw one, and every cache load a record of its own. A query
// must answer one of the values actually published, whole, and once the
// first round has returned it must never be refused. Each trial takes a new
// device, so that queries race its first round too.
constexpr int kQueryThreads = 3;
constexpr int kQueryTrials = 5;
constexpr int kQueryRounds = 200;
constexpr float kCalibrationOffset = 100.0f;

// Round `r`: a register answer of 20.0 to 21.9 °C and 40.0 to 41.9 %RH,
// or every fifth a cached record below freezing.
void PublishingRound(DeviceProbe& device, int r) {
  const int step = r % 20;
  if (r % 5 == 0) {
    GeneralTempHumid_Data_t record{};
    record.data_id = scenarios::kDataId;
    record.temperature = -30.0f - static_cast<float>(step);
    record.humidity = 10.0f + static_cast<float>(step);
    device.LoadFromCache(probe::BytesOf(record));
    return;
  }
  device.RefreshStatus();
  scenarios::Receive(
      device,
      scenarios::AnswerFrame(standin::rtu::kReadHoldingRegisters,
                             {static_cast<std::uint16_t>(6000 + 10 * step),
                              static_cast<std::uint16_t>(4000 + 10 * step)}));
}

// What one query thread saw: every distinct answer, and every refusal it
// should not have had.
struct QueryLog {
  std::set<float> temperatures;
  std::set<float> humidities;
  std::vector<std::string> wrong_refusals;
};

void QueryUntil(const GeneralTempHumid& device,
                const std::atomic<bool>& first_round_returned,
                const std::atomic<bool>& rounds_over, std::atomic<int>& started,
                QueryLog& log) {
  started.fetch_add(1);
  while (!rounds_over.load()) {
    for (const bool temperature : {true, false}) {
      // Read before the query: a round that had returned by then must be
      // visible to it.
      const bool after_first_round = first_round_returned.load();
      try {
        const float value =
            device.Get_Value(0, temperature ? "value" : "humid");
        (temperature ? log.temperatures : log.humidities).insert(value);
      } catch (const std::out_of_range& refused) {
        const std::string message = refused.what();
        if (after_first_round || message != "数据未就绪") {
          if (log.wrong_refusals.size() < 10) {
            log.wrong_refusals.push_back(
                message + (after_first_round ? " after the first round"
                                             : " before the first round"));
          }
        }
      }
    }
    std::this_thread::yield();
  }
}

TEST_F(ConcurrencyTest, QueriesSeeOnlyWholePublishedReadings) {
  const scenarios::Path calibrated{
      "Calibrated", R"({"version":1,"tb":100,"b":100})", nullptr};
  for (int trial = 0; trial < kQueryTrials; ++trial) {
    const auto device =
        scenarios::ConfiguredDevice(scenarios::Modes()[0], calibrated);
    device->Quiet();

    std::atomic<bool> first_round_returned{false};
    std::atomic<bool> rounds_over{false};
    std::atomic<int> started{0};
    std::vector<QueryLog> logs(kQueryThreads);
    std::vector<std::thread> queries;
    queries.reserve(logs.size());
    for (QueryLog& log : logs) {
      queries.emplace_back([&, &log = log] {
        QueryUntil(*device, first_round_returned, rounds_over, started, log);
      });
    }
    while (started.load() < kQueryThreads) std::this_thread::yield();
    for (int r = 0; r < kQueryRounds; ++r) {
      PublishingRound(*device, r);
      first_round_returned.store(true);
    }
    rounds_over.store(true);
    for (auto& query : queries) query.join();

    std::set<float> published_temperatures;
    std::set<float> published_humidities;
    for (const auto& record : probe::Published(device->host())) {
      // Copied out: the records in the vector are packed, at odd addresses.
      published_temperatures.insert(+record.temperature);
      published_humidities.insert(+record.humidity);
    }
    ASSERT_EQ(Published(*device), kQueryRounds);
    for (const QueryLog& log : logs) {
      EXPECT_EQ(log.wrong_refusals, std::vector<std::string>{})
          << "trial " << trial;
      for (const float t : log.temperatures) {
        EXPECT_EQ(published_temperatures.count(t), 1u)
            << "trial " << trial << ": " << t << " °C was never published"
            << (t < kCalibrationOffset && t > 0 ? " (uncalibrated)" : "");
      }
      for (const float h : log.humidities) {
        EXPECT_EQ(published_humidities.count(h), 1u)
            << "trial " << trial << ": " << h << " %RH was never published"
            << (h < kCalibrationOffset && h > 35 ? " (uncalibrated)" : "");
      }
    }
  }
}

// Value queries on several threads judge the age of the reading they serve
// while one thread publishes a reading a round. A round's record and its
// monotonic time name the same round: the data id, the temperature and the
// humidity are the round's number, and the time is the round's own instant.
// Successive instants are 1.5 x 2^32 ticks apart, so that both halves of the
// 64-bit count change every round and a time made of two rounds' halves is
// neither instant, 2^31 ticks (2.1 s) off one of them. Each query chooses
// its own "now" 59.5 s or 61.5 s after the instant of the latest round known
// to have returned: there every whole publication has a known verdict (the
// later rounds, 6.4 s apart, are all served), and a record served with another
// round's time, or a time made of two, can turn the verdict over. Each query
// also reads the reading itself, as the value query does, and must find
// record and time of one round, no older than the one known to be out.
constexpr int kAgeQueryThreads = 3;
constexpr int kAgeRounds = 10000;
// The readings a query thread reads and checks between two verdicts: cheap,
// so that readings are being read during most publications.
constexpr int kReadingsPerVerdict = 16;
constexpr PerThreadClock::Instant::duration kRoundStep{(std::int64_t{1} << 32) +
                                                       (std::int64_t{1} << 31)};
constexpr PerThreadClock::Instant kFirstInstant{std::chrono::hours(1000)};
static_assert(std::is_same_v<PerThreadClock::Instant::period, std::nano>,
              "the instants' halves are those of a count of nanoseconds");

PerThreadClock::Instant InstantOf(int round) {
  return kFirstInstant + round * kRoundStep;
}

// The record of every round as the round publishes it, stamped with the wall
// time of the round's instant (index 0 unused): made once, so that checking
// a reading costs little beside reading it.
const std::vector<GeneralTempHumid_Data_t>& RecordsOfRounds() {
  static const std::vector<GeneralTempHumid_Data_t> records = [] {
    std::vector<GeneralTempHumid_Data_t> made(kAgeRounds + 1);
    for (int round = 1; round <= kAgeRounds; ++round) {
      GeneralTempHumid_Data_t& record = made[round];
      record.data_id = static_cast<std::uint32_t>(round);
      record.temperature = static_cast<float>(round);
      record.humidity = static_cast<float>(round) + 0.25f;
      const PackedTime stamp =
          get_ttime(PerThreadClock::WallClockAt(InstantOf(round)));
      std::memcpy(&record.update_time, &stamp, sizeof stamp);
    }
    return made;
  }();
  return records;
}

// The round a served temperature belongs to; 0 for none.
int RoundOfValue(float temperature) {
  const int round = static_cast<int>(temperature);
  const bool whole = static_cast<float>(round) == temperature;
  return whole && round >= 1 && round <= kAgeRounds ? round : 0;
}

// The round a reading belongs to, record and time; 0 when its parts are
// not all one round's.
int RoundOfReading(const DeviceProbe::PublishedReading& reading) {
  const int round = static_cast<int>(reading.record.data_id);
  if (round < 1 || round > kAgeRounds) return 0;
  const GeneralTempHumid_Data_t& expected = RecordsOfRounds()[round];
  const bool record_of_round =
      probe::BytesOf(reading.record) == probe::BytesOf(expected);
  return record_of_round && reading.taken == InstantOf(round) ? round : 0;
}

// What one query thread saw that no whole publication gives, with the
// latest round known to be out when it saw it.
struct AgeLog {
  int faults = 0;
  std::vector<std::string> examples;

  void Fault(const std::string& what, int known) {
    ++faults;
    if (examples.size() < 10) {
      examples.push_back(what + " (round " + std::to_string(known) +
                         " known out)");
    }
  }
};

void JudgeAges(const DeviceProbe& device, const std::atomic<int>& returned,
               const std::atomic<bool>& rounds_over, std::atomic<int>& started,
               AgeLog& log) {
  started.fetch_add(1);
  while (returned.load(std::memory_order_acquire) == 0) {
    std::this_thread::yield();
  }
  for (bool fresh = true; !rounds_over.load(); fresh = !fresh) {
    const int known = returned.load(std::memory_order_acquire);

    for (int i = 0; i < kReadingsPerVerdict; ++i) {
      const auto reading = device.published_.Latest();
      const int read = reading ? RoundOfReading(*reading) : 0;
      if (read == 0) {
        log.Fault("a reading of two rounds", known);
      } else if (read < known) {
        log.Fault("the reading of round " + std::to_string(read), known);
      }
    }

    using std::chrono::milliseconds;
    PerThreadClock::SetThisThreadsInstant(InstantOf(known) +
                                          milliseconds(fresh ? 59500 : 61500));
    const char* const after = fresh ? " 59.5 s after it" : " 61.5 s after it";
    try {
      const int served = RoundOfValue(device.Get_Value(0, "value"));
      if (served == 0) {
        log.Fault(std::string("a temperature of no round served") + after,
                  known);
      } else if (served < known || (!fresh && served == known)) {
        log.Fault("round " + std::to_string(served) + " served" + after, known);
      }
    } catch (const std::out_of_range& refused) {
      if (fresh || std::string(refused.what()) != "数据已超时") {
        log.Fault(std::string("refused with ") + refused.what() + after, known);
      }
    }
  }
}

TEST_F(ConcurrencyTest, QueriesJudgeTheAgeOfTheReadingTheyServe) {
  const auto device = scenarios::ConfiguredDevice(scenarios::Modes().back(),
                                                  scenarios::Paths().back());
  device->Quiet();
  device->host().record_calls = false;
  PerThreadClock clock;
  device->SetClock(clock);

  std::atomic<int> returned{0};  // rounds whose publication is out
  std::atomic<bool> rounds_over{false};
  std::atomic<int> started{0};
  std::vector<AgeLog> logs(kAgeQueryThreads);
  std::vector<std::thread> queries;
  queries.reserve(logs.size());
  for (AgeLog& log : logs) {
    queries.emplace_back([&, &log = log] {
      JudgeAges(*device, returned, rounds_over, started, log);
    });
  }
  while (started.load() < kAgeQueryThreads) std::this_thread::yield();
  for (int round = 1; round <= kAgeRounds; ++round) {
    clock.SetRoundInstant(InstantOf(round));
    GeneralTempHumid_Data_t record = RecordsOfRounds()[round];
    record.update_time = {};  // the round stamps it
    device->LoadFromCache(probe::BytesOf(record));
    returned.store(round, std::memory_order_release);
  }
  rounds_over.store(true);
  for (auto& query : queries) query.join();

  ASSERT_EQ(Published(*device), kAgeRounds);
  for (const AgeLog& log : logs) {
    EXPECT_EQ(log.faults, 0) << ::testing::PrintToString(log.examples);
  }
}

// A host that runs one device's rounds from two threads at once (its poll
// loop and a cache restore) while two more threads ask for values and
// snapshots: the rounds run one at a time, each publishes, checks and saves
// once, and the batch of each round is its own.
TEST_F(ConcurrencyTest, RoundsOfOneDeviceFromTwoThreadsRunOneAtATime) {
  constexpr int kEach = 200;
  for (const scenarios::Mode& mode : scenarios::Modes()) {
    SCOPED_TRACE(mode.name);
    const scenarios::Path& answers = scenarios::Paths().front();
    const auto device = scenarios::ConfiguredDevice(mode, answers);
    device->Quiet();
    std::atomic<bool> over{false};
    std::thread polls([&] {
      for (int r = 0; r < kEach; ++r) {
        device->RefreshStatus();
        scenarios::Receive(
            *device, scenarios::AnswerFrame(
                         standin::rtu::kReadHoldingRegisters,
                         {static_cast<std::uint16_t>(6000 + r % 20), 4000}));
      }
    });
    std::thread restores([&] {
      GeneralTempHumid_Data_t record{};
      record.data_id = scenarios::kDataId;
      record.temperature = 21.0f;
      record.humidity = 40.0f;
      for (int r = 0; r < kEach; ++r) {
        device->LoadFromCache(probe::BytesOf(record));
      }
    });
    std::thread queries([&] {
      while (!over.load()) {
        try {
          device->Get_Value(0, "value");
        } catch (const std::out_of_range&) {
        }
      }
    });
    std::thread snapshots([&] {
      while (!over.load()) device->GenJsonData();
    });
    polls.join();
    restores.join();
    over.store(true);
    queries.join();
    snapshots.join();

    const auto& counts = device->host().call_counts;
    EXPECT_EQ(counts.at("SendSP"), 2 * kEach);
    EXPECT_EQ(counts.at("SaveDeviceHistory"), 2 * kEach);
    EXPECT_EQ(counts.at("DoBatchCheckThreshold"), 2 * kEach);
    EXPECT_TRUE(device->pending_rules_.empty());
  }
}

// The round's rule walk (mode 1) or threshold-map pass (mode 5) holds the
// device's mutex; its first host call there lets a second thread ask for a
// fresh snapshot, which must wait until the walk has ended. The thread
// sanitizer cannot see the JSON library's own reads and writes (it is a
// compiled library), so the test also checks that each rebuild returned only
// after the walk's host call did. The rounds' thread waits for each rebuild
// before it starts the next round.
class SnapshotContentionTest
    : public ConcurrencyTest,
      public ::testing::WithParamInterface<scenarios::Mode> {};

bool MadeUnderTheLock(const standin::HostCall& call, int b_mode) {
  if (b_mode == 5) return call.name == "CheckThresholdBool";
  return call.name == "CheckThreshold" &&
         call.args["id"].asString() == scenarios::kRuleTemperatureAlarm;
}

TEST_P(SnapshotContentionTest, RebuildWaitsForTheRoundsWalk) {
  const scenarios::Path& cache_load = scenarios::Paths().back();
  const auto device = scenarios::ConfiguredDevice(GetParam(), cache_load);
  const int b_mode = GetParam().b_mode;

  bool signalled = false;  // this round's walk has let the rebuild go
  std::atomic<bool> in_walk{false};
  std::atomic<bool> walk_call_done{false};
  std::atomic<bool> rebuilt{false};
  device->host().on_call = [&](const standin::HostCall& call) {
    if (signalled || !MadeUnderTheLock(call, b_mode)) return;
    signalled = true;
    in_walk.store(true);
    // Long enough for a rebuild that does not wait to be over.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    walk_call_done.store(true);
  };

  int waited = 0;
  std::thread rebuilder([&] {
    for (int round = 0; round < kRounds; ++round) {
      while (!in_walk.exchange(false)) std::this_thread::yield();
      device->snapshot_round_ = 0;  // the snapshot is old
      device->GenJsonData();
      waited += walk_call_done.exchange(false) ? 1 : 0;
      EXPECT_EQ(device->json_time_, device->last_update_);
      rebuilt.store(true);
    }
  });
  for (int round = 0; round < kRounds; ++round) {
    signalled = false;
    rebuilt.store(false);
    cache_load.round(*device);
    while (!rebuilt.load()) std::this_thread::yield();
  }
  rebuilder.join();

  EXPECT_EQ(waited, kRounds) << "every rebuild waited for the walk's lock";
  EXPECT_EQ(Published(*device), kRounds);
  EXPECT_TRUE(device->json_data_["温度"].isNumeric());
}

INSTANTIATE_TEST_SUITE_P(
    GuardedModes, SnapshotContentionTest,
    ::testing::Values(scenarios::Modes()[0], scenarios::Modes()[3]),
    [](const ::testing::TestParamInfo<scenarios::Mode>& test) {
      return std::string(test.param.name);
    });

}  // namespace
