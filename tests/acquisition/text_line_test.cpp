// The text-line sensor: records assembled from the lines of the received
// byte stream, however it is cut into chunks, parsed with the "Te:" and "Hu:"
// patterns, and the buffer's limit.
#include <string>
#include <utility>
#include <vector>

#include "tests/acquisition/acquisition_fixture.h"

namespace {

// Temperature and humidity of a published record.
using Reading = std::pair<float, float>;
using Readings = std::vector<Reading>;

Readings ReadingsOf(const std::vector<GeneralTempHumid_Data_t>& records) {
  Readings out;
  for (const auto& record : records) {
    out.emplace_back(+record.temperature, +record.humidity);
  }
  return out;
}

struct TextLineTest : AcquisitionTest {
  void SetUp() override {
    AcquisitionTest::SetUp();
    device.version_ = 8;
    device.data_.temperature = 11.0f;
    device.data_.humidity = 22.0f;
  }

  // Feeds the chunks in order; returns the results.
  std::vector<int> ReceiveAll(const std::vector<std::string>& chunks) {
    std::vector<int> results;
    std::string printed;
    for (const auto& chunk : chunks) {
      results.push_back(Receive(chunk));
      printed += out;
    }
    out = printed;
    return results;
  }

  std::string Buffered() const {
    return std::string(reinterpret_cast<const char*>(device.rx_buf_),
                       device.rx_len_);
  }

  Readings PublishedReadings() { return ReadingsOf(Published()); }
};

using Results = std::vector<int>;

TEST_F(TextLineTest, RecordSpanningTwoLinesIsPublishedWhenTheSecondEnds) {
  EXPECT_EQ(Receive("Te:+23.5C\r\n"), 1);
  EXPECT_EQ(Buffered(), "Te:+23.5C\r") << "stored without its line feed";
  EXPECT_TRUE(Published().empty());

  EXPECT_EQ(Receive("Hu:45.2%\r\n"), 0);
  const auto published = Published();
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(+published[0].temperature, 23.5f);
  EXPECT_EQ(+published[0].humidity, 45.2f);
  EXPECT_EQ(device.rx_len_, 0u);
  EXPECT_EQ(out.find("now we get string Te:+23.5C\rHu:45.2%\r\n\n"), 0u) << out;
  EXPECT_NE(out.find("match temp?+\n"), std::string::npos) << out;
}

TEST_F(TextLineTest, RecordSplitAcrossChunks) {
  EXPECT_EQ(ReceiveAll({"Te:+2", "3.5C Hu:4", "5.2%\r\n"}), (Results{1, 1, 0}));
  ASSERT_EQ(Published().size(), 1u);
  EXPECT_EQ(+Published()[0].temperature, 23.5f);
  EXPECT_EQ(+Published()[0].humidity, 45.2f);
}

struct FirstLineCase {
  const char* line;
  Results results;
  Readings published;
};

// A first line with both values ends in its own record; any other is joined
// with the next line, and the values come from the first matches in the
// joined text.
TEST_F(TextLineTest, LineWithBothValuesIsARecordByItself) {
  const FirstLineCase cases[] = {
      {"Te:+23.5C Hu:45.2%\r\n", {0, 0}, {{23.5f, 45.2f}, {30.0f, 50.0f}}},
      {"Te:-05.5C Hu:45.2%\r\n", {0, 0}, {{-5.5f, 45.2f}, {30.0f, 50.0f}}},
      {"Te:+23.5C\r\n", {1, 0}, {{23.5f, 50.0f}}},
      {"Te:23.5C Hu:45.2%\r\n", {1, 0}, {{11.0f, 45.2f}}},  // no sign
      {"Te:+23.5C Hu:45%\r\n", {1, 0}, {{23.5f, 50.0f}}},
      {"Te:+23.5C Hu:45.2%\n", {1, 0}, {{23.5f, 45.2f}}},  // no CR
  };
  for (const FirstLineCase& c : cases) {
    SCOPED_TRACE(c.line);
    device.data_.temperature = 11.0f;
    device.data_.humidity = 22.0f;
    device.host().ClearCalls();
    EXPECT_EQ(ReceiveAll({c.line, "Te:+30.0C Hu:50.0%\r\n"}), c.results);
    EXPECT_EQ(PublishedReadings(), c.published);
    EXPECT_EQ(device.rx_len_, 0u);
  }
}

TEST_F(TextLineTest, BytesBeforeTheRecordAreDroppedAndEveryLineIsRead) {
  // The line feed before the first "T" does not end anything; the humidity
  // line after the first line feed completes the record.
  EXPECT_EQ(Receive("x\n\x01yz Te:-05.5C\r\nHu:99.9%\r\n"), 0);
  EXPECT_EQ(PublishedReadings(), (Readings{{-5.5f, 99.9f}}));
  EXPECT_EQ(Receive("Hu:45.2%\r\nTe:+40.0C Hu:10.0%\r\n"), 0);
  EXPECT_EQ(PublishedReadings(), (Readings{{-5.5f, 99.9f}, {40.0f, 10.0f}}));
  EXPECT_EQ(device.rx_len_, 0u);
}

struct ResultCase {
  std::vector<std::string> chunks;
  Results results;
  std::string held;
};

// 0 for a chunk that completed a record (whether or not it made a reading)
// or overflowed the buffer, 1 for any other; the bytes after the last
// complete record stay for the next chunk.
TEST_F(TextLineTest, ResultSaysWhetherTheChunkEndedARecord) {
  const ResultCase cases[] = {
      {{"Te:+21.0C\r\nHu:41.0%\r\nTe:+22.0C\r"}, {0}, "Te:+22.0C\r"},
      {{"Hu:41.0%\r\nTe:+2", "2.0C\r\nHu:42.0%\r\nThermo"}, {1, 0}, "Thermo"},
      {{"Thermo sensor ready\r\n", "Te:+21.0C\r\n"}, {1, 1}, "Te:+21.0C\r"},
      {{"Te:+23C Hu:45%\r\n\r\nTe:"}, {0}, "Te:"},
      {{"Te:+1.0C\r\n" + std::string(5000, 'x')}, {0}, ""},
  };
  for (const ResultCase& c : cases) {
    SCOPED_TRACE(c.chunks.front());
    EXPECT_EQ(ReceiveAll(c.chunks), c.results);
    EXPECT_EQ(Buffered(), c.held);
    device.rx_len_ = 0;
  }
}

struct Split {
  const char* what;
  // Whether a chunk ends after byte i of the stream.
  bool (*ends_after)(const std::string& stream, std::size_t i);
};

const Split kSplits[] = {
    {"after every line feed",
     [](const std::string& s, std::size_t i) { return s[i] == '\n'; }},
    {"in one chunk", [](const std::string&, std::size_t) { return false; }},
    {"byte by byte", [](const std::string&, std::size_t) { return true; }},
    {"line feeds in chunks of their own",
     [](const std::string& s, std::size_t i) {
       return s[i] == '\n' || (i + 1 < s.size() && s[i + 1] == '\n');
     }},
    {"every seven bytes",
     [](const std::string&, std::size_t i) { return i % 7 == 6; }},
};

std::vector<std::string> ChunksOf(const std::string& stream,
                                  const Split& split) {
  std::vector<std::string> chunks(1);
  for (std::size_t i = 0; i < stream.size(); ++i) {
    chunks.back() += stream[i];
    if (split.ends_after(stream, i)) chunks.emplace_back();
  }
  return chunks;
}

// What a fresh text-line device made of a stream received in chunks.
struct Outcome {
  Readings published;
  std::string printed;
  std::string held;
};

Outcome Received(const std::vector<std::string>& chunks) {
  DeviceProbe device;
  device.b_mode_ = 4;
  device.version_ = 8;
  for (std::string chunk : chunks) {
    device.process(reinterpret_cast<unsigned char*>(chunk.data()),
                   static_cast<unsigned int>(chunk.size()));
  }
  return {ReadingsOf(probe::Published(device.host())),
          device.diagnostics.text(),
          std::string(reinterpret_cast<const char*>(device.rx_buf_),
                      device.rx_len_)};
}

struct StreamCase {
  const char* what;
  std::string stream;
  Readings published;
};

// Where the chunks end is an accident of timing: every split of a stream
// gives the records, the printed lines and the held bytes of the split after
// every line feed.
TEST(TextLineStream, ChunkBoundariesChangeNothing) {
  const std::string run(5000, 'x');
  const std::string too_large = std::string(40, '1') + ".0";
  const StreamCase cases[] = {
      {"a two-line record", "Te:+21.0C\r\nHu:41.0%\r\n", {{21.0f, 41.0f}}},
      {"a two-line sensor",
       "Te:+21.0C\r\nHu:41.0%\r\nTe:-05.5C\r\nHu:42.5%\r\nTe:+22",
       {{21.0f, 41.0f}, {-5.5f, 42.5f}}},
      {"a one-line sensor",
       "Te:+23.5C Hu:45.2%\r\nTe:+23.6C Hu:45.3%\r\n",
       {{23.5f, 45.2f}, {23.6f, 45.3f}}},
      {"noise, a banner and a bare line feed",
       "x\n\x01yz Thermo sensor ready\r\nTe:+21.0C Hu:40.0%\n"
       "Te:+30.0C Hu:50.0%\r\n",
       {{21.0f, 40.0f}}},
      {"a failed read",
       "Te:+23C Hu:45%\r\n\r\nTe:+21.0C\r\nHu:41.0%\r\n",
       {{21.0f, 41.0f}}},
      {"a value too large",
       "Te:+" + too_large + "C Hu:45.2%\r\nTe:+2.0C Hu:3.0%\r\n",
       {{2.0f, 3.0f}}},
      {"an overflowing first line",
       "Te" + run + "\r\nTe:+21.0C\r\nHu:41.0%\r\n",
       {{21.0f, 41.0f}}},
      {"an overflowing later line",
       "Te:+1.0C\r\n" + run + "\r\nTe:+2.0C Hu:3.0%\r\n",
       {{2.0f, 3.0f}}},
      {"an overflowing line with a record in it",
       "T" + run + "Te:+1.0C Hu:1.0%\r\nTe:+2.0C Hu:3.0%\r\n",
       {{2.0f, 3.0f}}},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome expected = Received(ChunksOf(c.stream, kSplits[0]));
    EXPECT_EQ(expected.published, c.published);
    for (const Split& split : kSplits) {
      SCOPED_TRACE(split.what);
      const Outcome outcome = Received(ChunksOf(c.stream, split));
      EXPECT_EQ(outcome.published, expected.published);
      EXPECT_EQ(outcome.printed, expected.printed);
      EXPECT_EQ(outcome.held, expected.held);
    }
  }
}

TEST_F(TextLineTest, ChunkWithoutARecordStartIsDiscarded) {
  EXPECT_EQ(Receive("no record here\r\n"), 1);
  EXPECT_EQ(device.rx_len_, 0u);
  EXPECT_EQ(out, "");
}

TEST_F(TextLineTest, LineEndingInABareLineFeedIsNotComplete) {
  EXPECT_EQ(ReceiveAll({"Te:+2", "1.0C Hu:40.0%\n", "Te:+30.0C Hu:50.0%\r\n"}),
            (Results{1, 1, 0}));
  ASSERT_EQ(Published().size(), 1u);
  EXPECT_EQ(+Published()[0].temperature, 21.0f);
  EXPECT_EQ(+Published()[0].humidity, 40.0f);
}

TEST_F(TextLineTest, RecordMustStartWithTe) {
  EXPECT_EQ(ReceiveAll({"Tx:+21.0C Hu:40.0%\r", "\r\n", "Te:+1.0C\r\n"}),
            (Results{1, 1, 1}));
  EXPECT_TRUE(Published().empty());
  EXPECT_EQ(Buffered(), "Te:+1.0C\r") << "the stray line was dropped";
}

// A line that begins with "T" but not "Te", such as a start-up banner, is
// dropped silently at its line feed and blocks nothing after it.
TEST_F(TextLineTest, StrayLineIsDroppedAtItsLineFeed) {
  const std::vector<std::string> strays[] = {
      {"Thermo sensor ready\r\n"},
      {"T", "hermo sensor ready\r", "\n"},
      {"T\n"},
      {"TE:+21.0C Hu:41.0%\r\n"},
  };
  for (const auto& stray : strays) {
    SCOPED_TRACE(stray.front());
    device.host().ClearCalls();
    EXPECT_EQ(ReceiveAll(stray), Results(stray.size(), 1));
    EXPECT_EQ(out, "");
    EXPECT_EQ(device.rx_len_, 0u);

    EXPECT_EQ(ReceiveAll({"Te:+21.0C\r\n", "Hu:41.0%\r\n"}), (Results{1, 0}));
    EXPECT_EQ(PublishedReadings(), (Readings{{21.0f, 41.0f}}));
    EXPECT_EQ(out.find("now we get string Te:+21.0C\rHu:41.0%\r\n\n"), 0u)
        << out;
  }
}

struct SignCase {
  const char* line;
  float temperature;
  bool printed_twice;
};

TEST_F(TextLineTest, OnlyPlusAndMinusAreSigns) {
  const SignCase cases[] = {
      {"Te:+23.5C", 23.5f, false},
      {"Te:-05.5C", -5.5f, false},
      {"Te:-0.0C", 0.0f, false},  // 0 minus 0: no negative zero
      // The digit 2 is taken for the sign and 3.5 for the number.
      {"Te:23.5C", 11.0f, true},
      {"Te:*23.5C", 11.0f, true},
  };
  for (const SignCase& c : cases) {
    SCOPED_TRACE(c.line);
    device.data_.temperature = 11.0f;
    device.host().ClearCalls();
    EXPECT_EQ(ReceiveAll({std::string(c.line) + "\r\n", "Hu:45.2%\r\n"}),
              (Results{1, 0}));
    ASSERT_EQ(Published().size(), 1u);
    EXPECT_EQ(+Published()[0].temperature, c.temperature);
    EXPECT_EQ(std::signbit(+Published()[0].temperature),
              std::signbit(c.temperature));
    EXPECT_EQ(+Published()[0].humidity, 45.2f);
    const auto first = out.find("now we get string ");
    EXPECT_EQ(out.find("now we get string ", first + 1) != std::string::npos,
              c.printed_twice)
        << out;
  }
}

TEST_F(TextLineTest, OneMatchingFieldStillCompletesTheRound) {
  EXPECT_EQ(ReceiveAll({"Te:? Hu:45.2%\r\n", "\r\n"}), (Results{1, 0}));
  EXPECT_NE(out.find("no match temp?\n"), std::string::npos) << out;
  ASSERT_EQ(Published().size(), 1u);
  EXPECT_EQ(+Published()[0].temperature, 11.0f);
  EXPECT_EQ(+Published()[0].humidity, 45.2f);

  EXPECT_EQ(ReceiveAll({"Te:+23.5C Hu:45%\r\n", "\r\n"}), (Results{1, 0}));
  ASSERT_EQ(Published().size(), 2u);
  EXPECT_EQ(+Published()[1].temperature, 23.5f);
  EXPECT_EQ(+Published()[1].humidity, 45.2f);
}

// A line without a single value is no reading: it is printed, the buffer is
// emptied, and nothing is published that would pass the previous values off
// as a new measurement.
TEST_F(TextLineTest, LineWithoutAnyValuePublishesNothing) {
  ReceiveAll({"Te:+20.0C Hu:30.0%\r", "\r\n"});
  ASSERT_EQ(Published().size(), 1u);
  const auto stamp = device.last_update_;
  device.host().ClearCalls();

  EXPECT_EQ(ReceiveAll({"Te:+23C Hu:45%\r\n", "\r\n"}), (Results{1, 0}));
  EXPECT_NE(out.find("now we get string Te:+23C Hu:45%\r\r\n\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("no match temp?\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("rvSize"), std::string::npos) << "no round ran";
  EXPECT_TRUE(device.host().calls.empty());
  EXPECT_EQ(device.rx_len_, 0u);
  EXPECT_EQ(+device.data_.temperature, 20.0f);
  EXPECT_EQ(+device.data_.humidity, 30.0f);
  EXPECT_EQ(device.last_update_, stamp);

  EXPECT_EQ(ReceiveAll({"Te:+21.0C Hu:31.0%\r", "\r\n"}), (Results{1, 0}))
      << "the next line is read afresh";
  EXPECT_EQ(Published().size(), 1u);
}

struct FailedReadCase {
  const char* what;
  std::vector<std::string> chunks;
};

// A number too large for the record's single precision is infinite there:
// no reading, however valid the other value of the record is.
TEST_F(TextLineTest, ValueThatIsNotFiniteIsAFailedRead) {
  const std::string ones = std::string(40, '1') + ".0";
  const FailedReadCase cases[] = {
      {"temperature", {"Te:+" + ones + "C Hu:45.2%\r\n"}},
      {"negative temperature", {"Te:-" + ones + "C Hu:45.2%\r\n"}},
      {"humidity", {"Te:+23.5C Hu:" + ones + "%\r\n"}},
      {"beyond double precision, in a two-line record",
       {"Te:+" + std::string(400, '9') + ".5C\r\n", "Hu:45.2%\r\n"}},
      {"the only value", {"Te:?\r\n", "Hu:" + ones + "%\r\n"}},
  };
  ReceiveAll({"Te:+20.0C Hu:30.0%\r\n"});
  ASSERT_EQ(Published().size(), 1u);
  const auto stamp = device.last_update_;
  for (const FailedReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    device.host().ClearCalls();
    EXPECT_EQ(ReceiveAll(c.chunks).back(), 0);
    EXPECT_EQ(out.find("now we get string "), 0u) << out;
    EXPECT_EQ(out.find("rvSize"), std::string::npos) << "no round ran";
    EXPECT_TRUE(device.host().calls.empty());
    EXPECT_EQ(+device.data_.temperature, 20.0f);
    EXPECT_EQ(+device.data_.humidity, 30.0f);
    EXPECT_EQ(device.last_update_, stamp);
    EXPECT_EQ(device.rx_len_, 0u);
  }

  // A temperature with an unknown sign is not taken, so only the humidity
  // counts.
  device.host().ClearCalls();
  ReceiveAll({"Te:*" + ones + "C Hu:45.2%\r\n", "\r\n"});
  EXPECT_EQ(PublishedReadings(), (Readings{{20.0f, 45.2f}}));
  device.host().ClearCalls();
  ReceiveAll({"Te:+21.0C Hu:31.0%\r\n"});
  EXPECT_EQ(PublishedReadings(), (Readings{{21.0f, 31.0f}}))
      << "the next line is read afresh";
}

TEST_F(TextLineTest, BufferTakesExactly4096Bytes) {
  const std::string head = "Te:+21.5C Hu:40.5%";
  const std::string filler(4096 - head.size() - 2, ' ');
  EXPECT_EQ(ReceiveAll({head + filler, "\r\n"}), (Results{1, 0}));
  ASSERT_EQ(Published().size(), 1u);
  EXPECT_EQ(+Published()[0].temperature, 21.5f);

  EXPECT_EQ(Receive("Te" + std::string(4094, 'x')), 1);
  EXPECT_EQ(device.rx_len_, 4096u);
}

TEST_F(TextLineTest, OverflowEmptiesTheBufferSilently) {
  device.step_ = 7;
  EXPECT_EQ(ReceiveAll({"Te" + std::string(4000, 'x'), std::string(93, 'y')}),
            (Results{1, 1}));
  EXPECT_EQ(device.rx_len_, 4095u);
  EXPECT_EQ(Receive("zz\r\n"), 0);
  EXPECT_EQ(device.rx_len_, 0u);
  EXPECT_EQ(device.step_, 0);
  EXPECT_EQ(out, "");
  EXPECT_TRUE(device.host().calls.empty());

  // A single chunk too long for the empty buffer.
  device.step_ = 7;
  EXPECT_EQ(Receive("T" + std::string(5000, 'x')), 0);
  EXPECT_EQ(device.rx_len_, 0u);
  EXPECT_EQ(device.step_, 0);

  // The rest of the line that overflowed is dropped through its line feed,
  // whatever its length, and not stored; the next line is read afresh.
  EXPECT_EQ(Receive(std::string(5000, 'x') + "\nTe:+1.0C\r\n"), 1);
  EXPECT_EQ(Buffered(), "Te:+1.0C\r");
}

TEST(TextLineVersions, OtherVersionsHandTheChunkToTheModbusLayer) {
  const std::string chunk("Te:\x00\x03\r\n", 7);
  for (const int version : {1, 5, 9, 14}) {
    SCOPED_TRACE(version);
    DeviceProbe sensor;
    sensor.version_ = version;
    DeviceProbe reference;
    std::string copy = chunk;
    const int expected = reference.SPModbus::process(
        reinterpret_cast<unsigned char*>(copy.data()), 7);
    copy = chunk;
    const int result =
        sensor.process(reinterpret_cast<unsigned char*>(copy.data()), 7);

    EXPECT_EQ(result, expected);
    const auto handed = sensor.host().CallsNamed("process");
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].bytes, chunk);
    EXPECT_EQ(handed[0].args["len"].asUInt(), 7u);
    EXPECT_EQ(sensor.rx_len_, 0u);
  }
}

}  // namespace
