// The text-line sensor: lines assembled from received chunks, parsed with
// the "Te:" and "Hu:" patterns, and the buffer's limit.
#include "tests/acquisition/acquisition_fixture.h"

namespace {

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

TEST_F(TextLineTest, WholeLineInOneChunkWaitsForTheNextLine) {
  EXPECT_EQ(ReceiveAll({"Te:+23.5C Hu:45.2%\r\n", "Te:+30.0C Hu:50.0%\r\n"}),
            (Results{1, 0}));
  ASSERT_EQ(Published().size(), 1u);
  EXPECT_EQ(+Published()[0].temperature, 23.5f) << "first match: older line";
  EXPECT_EQ(+Published()[0].humidity, 45.2f);
}

TEST_F(TextLineTest, BytesBeforeTheRecordAndAfterItsLineAreDropped) {
  // The line feed before the first "T" does not end anything; the humidity
  // line after the first line feed is lost.
  EXPECT_EQ(Receive("x\n\x01yz Te:-05.5C\r\nHu:99.9%\r\n"), 1);
  EXPECT_EQ(Buffered(), "Te:-05.5C\r");
  EXPECT_EQ(Receive("Hu:45.2%\r\nTe:+40.0C Hu:10.0%\r\n"), 0);
  ASSERT_EQ(Published().size(), 1u);
  EXPECT_EQ(+Published()[0].temperature, -5.5f);
  EXPECT_EQ(+Published()[0].humidity, 45.2f);
  EXPECT_EQ(device.rx_len_, 0u) << "the third line is gone too";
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
  EXPECT_EQ(device.rx_len_, 31u) << "kept growing";
}

struct SignCase {
  const char* line;
  float temperature;
  bool printed_twice;
};

TEST_F(TextLineTest, OnlyPlusAndMinusAreSigns) {
  const SignCase cases[] = {
      {"Te:+23.5C Hu:45.2%", 23.5f, false},
      {"Te:-05.5C Hu:45.2%", -5.5f, false},
      {"Te:-0.0C Hu:45.2%", 0.0f, false},  // 0 minus 0: no negative zero
      // The digit 2 is taken for the sign and 3.5 for the number.
      {"Te:23.5C Hu:45.2%", 11.0f, true},
      {"Te:*23.5C Hu:45.2%", 11.0f, true},
  };
  for (const SignCase& c : cases) {
    SCOPED_TRACE(c.line);
    device.data_.temperature = 11.0f;
    device.host().ClearCalls();
    EXPECT_EQ(ReceiveAll({std::string(c.line) + "\r", "\r\n"}),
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
  EXPECT_EQ(ReceiveAll({"Te:? Hu:45.2%\r", "\r\n"}), (Results{1, 0}));
  EXPECT_NE(out.find("no match temp?\n"), std::string::npos) << out;
  ASSERT_EQ(Published().size(), 1u);
  EXPECT_EQ(+Published()[0].temperature, 11.0f);
  EXPECT_EQ(+Published()[0].humidity, 45.2f);

  EXPECT_EQ(ReceiveAll({"Te:+23.5C Hu:45%\r", "\r\n"}), (Results{1, 0}));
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

  EXPECT_EQ(ReceiveAll({"Te:+23C Hu:45%\r", "\r\n"}), (Results{1, 0}));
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

  // Only the stored part counts: bytes after the line feed are dropped first.
  EXPECT_EQ(Receive("Te:+1.0C\r\n" + std::string(5000, 'x')), 1);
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
