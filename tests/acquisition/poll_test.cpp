// What a poll sends for each sensor version, and the simulated poll.
#include "tests/acquisition/acquisition_fixture.h"

namespace {

struct PollCase {
  int version;
  const char* request;  // the host operation, or nullptr for none
  int start;
  int count;
};

// Versions 0, -1 and 14 lie outside the range 1 to 13: they expect no request, though the poll
// still returns 1.
const PollCase kPollCases[] = {
    {1, "modbus_read_registers", 1, 2},
    {2, "modbus_read_registers", 0, 2},
    {3, "modbus_read_registers", 0, 2},
    {4, "modbus_read_input_registers", 0, 2},
    {5, "modbus_read_registers", 1, 1},
    {6, "modbus_read_input_registers", 0, 2},
    {7, "modbus_read_registers", 0, 2},
    {8, "modbus_read_input_registers", 0, 2},
    {9, "modbus_read_registers", 2, 2},
    {10, "modbus_read_registers", 0, 2},
    {11, "modbus_read_registers", 600, 6},
    {12, "modbus_read_registers", 600, 4},
    {13, "modbus_read_registers", 0x0300, 2},
    {0, nullptr, 0, 0},
    {-1, nullptr, 0, 0},
    {14, nullptr, 0, 0},
};

using PollTest = AcquisitionTest;

TEST_F(PollTest, EachVersionSendsItsRequestAfterTheBaseRefresh) {
  for (const PollCase& c : kPollCases) {
    SCOPED_TRACE(c.version);
    device.host().ClearCalls();
    device.version_ = c.version;
    // 3 is a value the poll never sets, so finding it afterwards proves that the step was left
    // alone, while version 5 must replace it with 10.
    device.step_ = 3;
    EXPECT_EQ(Poll(), 1);

    // The whole call list is compared, so an extra request or one sent before the base refresh
    // fails as well.
    std::vector<std::string> expected = {"RefreshStatus"};
    if (c.request != nullptr) expected.push_back(c.request);
    EXPECT_EQ(device.host().CallNames(), expected);
    if (c.request != nullptr) {
      const auto request = device.host().CallsNamed(c.request).at(0);
      EXPECT_EQ(request.args["start"].asInt(), c.start);
      EXPECT_EQ(request.args["count"].asInt(), c.count);
    }
    EXPECT_EQ(device.step_, c.version == 5 ? 10 : 3)
        << "only the two-step version marks its first step";
  }
}

TEST_F(PollTest, TwoStepVersionRestartsOnEveryPoll) {
  device.version_ = 5;
  // The poll must set the step, not advance it: 11 goes back to 10, 10 stays, and 0 is raised to
  // 10.
  for (const int left_over : {11, 10, 0}) {
    device.step_ = left_over;
    Poll();
    EXPECT_EQ(device.step_, 10) << "after a round that left " << left_over;
  }
}

TEST_F(PollTest, TextLineVersionLeavesItsBufferAlone) {
  device.version_ = 8;
  // Five bytes of an unfinished line. A poll between two chunks must keep them, or the rest of the
  // line would arrive without its beginning.
  EXPECT_EQ(Receive("Te:+2"), 1);
  Poll();
  EXPECT_EQ(device.rx_len_, 5u);
}

TEST_F(PollTest, SimulationPublishesTheStoredReadingAndSendsNothing) {
  // Version 5 is the telling choice: a real poll would send a request and set the step to 10, so
  // an unchanged 3 shows that simulation skips both.
  device.sim_ = true;
  device.version_ = 5;
  device.step_ = 3;
  device.data_.temperature = 24.5f;
  device.data_.humidity = 36.0f;
  // A simulated poll returns 0 where a real one returns 1. The second round shows that publishing
  // does not alter the stored reading.
  for (int round = 0; round < 2; ++round) EXPECT_EQ(Poll(), 0);

  const std::vector<std::string> calls = AcquisitionCalls();
  EXPECT_EQ(calls, (std::vector<std::string>{"SendSP", "SendSP"}))
      << "no base refresh and no request";
  // This loop would pass on an empty list; the check for two SendSP calls above rules that out.
  for (const auto& record : Published()) {
    EXPECT_EQ(+record.temperature, 24.5f);
    EXPECT_EQ(+record.humidity, 36.0f);
  }
  EXPECT_EQ(device.step_, 3);
}

}  // namespace
