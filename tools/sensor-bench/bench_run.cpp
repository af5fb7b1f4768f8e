/*
 * Polls all devices from one thread. RunDevices opens the ports, then repeats three steps: end the
 * rounds that timed out and start those that are due, sleep in poll() until input or the next
 * deadline, and feed what arrived to the device that owns the port. Requests leave through the
 * host's port_writer, answers enter through process(), and the host's Modbus master tells whether
 * one is still awaited. A device starts no round while its last one is open.
 */
#include "tools/sensor-bench/bench_run.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

#include "host/stand_in/host_private.h"
#include "tools/sensor-bench/serial_port.h"
#include "tools/sensor-bench/settings_view.h"
#include "tools/sensor-sim/emulator.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// One device's side of the poll loop.
struct Poller {
  // Not owned: the caller's devices must outlive the run.
  BenchDevice* device;
  // Null for a simulated sensor without a port; such a poller has rounds but is left out of
  // poll().
  std::unique_ptr<SerialPort> port;
  // Once false, the port is no longer polled for input, but the device's rounds go on and are
  // counted.
  bool port_up = true;
  Clock::time_point next_poll;
  bool awaiting = false;  // a round's answer is still to come
  unsigned int published_before = 0;
  int rounds = 0;
};

// A simulated sensor, as the plug-in reads appSetting.sim: it polls nothing
// and publishes a fixed reading on each RefreshStatus.
bool Simulated(const DeviceEntry& entry) {
  return AppSettingInt(entry.settings, "sim", 0) != 0;
}

// Opens the device's port: the serial device named in the config, or the
// pty of an emulated sensor started from the entry's profile. A simulated
// sensor without a port is run without one.
void OpenPort(Poller& poller) {
  BenchDevice& device = *poller.device;
  const DeviceEntry& entry = device.entry();
  HostPrivate& host = device.host();
  std::string path = entry.port;
  if (path.empty() && Simulated(entry)) {
    device.Say("simulated sensor, no port");
    return;
  }
  if (path == kEmulatedPort) {
    sensor_sim::EmulatorOptions options;
    options.version = AppSettingInt(entry.settings, "version", 1);
    // Taken from the same link settings as the requests, so the emulated sensor listens at the
    // address the master asks.
    options.slave = host.link.slave;
    options.profile = sensor_sim::ReadProfile(entry.emulator);
    auto emulator = std::make_unique<sensor_sim::Emulator>(options);
    path = emulator->path();
    // The device takes over the emulator, so the pty outlives this function.
    device.SetEmulator(std::move(emulator));
  }
  if (path.empty()) throw std::invalid_argument("no \"port\" in the config");
  poller.port = std::make_unique<SerialPort>(path, host.link);
  SerialPort* port = poller.port.get();
  // The writer holds the SerialPort's own address, not the Poller's: the Poller is moved into a
  // vector afterwards, while the port stays where it is on the heap.
  host.port_writer = [port](const standin::rtu::Bytes& frame) {
    port->Write(frame.data(), frame.size());
  };
  // Real arrival times: under the strict rule a silence inside a frame
  // ends it.
  host.modbus.SetTiming(host.link.AnswerTimeout(), host.link.CutSilence());
  device.Say("polling " + path +
             (device.emulator() ? " (emulated sensor)" : ""));
}

void StartRound(Poller& poller, Clock::duration interval) {
  BenchDevice& device = *poller.device;
  // Taken before RefreshStatus, since a simulated sensor publishes within that call.
  poller.published_before = device.published();
  ++poller.rounds;
  // The next round is counted from the planned time, not from now, so small delays do not add up.
  // With an interval of 1 s, a round planned for 10.0 and started at 10.02 is followed by one at
  // 11.0. If that time has passed too, as after a start at 13.5, the schedule begins again from
  // now instead of catching up in a burst.
  poller.next_poll += interval;
  if (poller.next_poll < Clock::now()) poller.next_poll = Clock::now();
  device.Run("RefreshStatus",
             [&] { return Json::Value(device.device().RefreshStatus()); });
  // If no request is in flight after the call, as for a simulated sensor, the round is already
  // over.
  poller.awaiting = device.host().modbus.InFlight();
}

// A round is over once it published (the text-line sensor answers in
// text, so its Modbus request is moot then) or nothing more is awaited.
void EndRoundIfDone(Poller& poller) {
  if (!poller.awaiting) return;
  standin::RtuMaster& master = poller.device->host().modbus;
  if (poller.device->published() > poller.published_before) {
    master.Cancel();
    poller.awaiting = false;
  } else if (!master.InFlight()) {
    poller.awaiting = false;
  }
}

void CheckTimeout(Poller& poller) {
  if (!poller.awaiting) return;
  HostPrivate& host = poller.device->host();
  // Until the deadline the master reports nothing due and the round stays open. Since no other
  // round can start meanwhile, the number in the message is that of the unanswered one.
  if (!host.modbus.ExpireIfDue()) return;
  poller.awaiting = false;
  poller.device->Say("no answer within " +
                     std::to_string(host.link.timeout_ms) + " ms (round " +
                     std::to_string(poller.rounds) + ")");
}

// Says in its round what the master refused of the bytes just received.
void ReportLineFaults(Poller& poller, const standin::RtuCounters& before) {
  const standin::RtuCounters& now = poller.device->host().modbus.counters();
  const std::string round = " (round " + std::to_string(poller.rounds) + ")";
  const struct {
    unsigned int added;
    const char* what;
  } faults[] = {
      {now.bad_frames - before.bad_frames, "bad frame dropped"},
      {now.late_frames - before.late_frames, "late frame dropped"},
      {now.exceptions - before.exceptions, "exception response"},
  };
  for (const auto& fault : faults) {
    // One line for each fault, so two bad frames in one read are said twice.
    for (unsigned int i = 0; i < fault.added; ++i) {
      poller.device->Say(fault.what + round);
    }
  }
}

void Receive(Poller& poller) {
  // An answer after the timeout is late: the round is over without it.
  CheckTimeout(poller);
  unsigned char chunk[SMDSPDevice::kRxBufferSize];
  size_t n = 0;
  try {
    n = poller.port->Read(chunk, sizeof chunk);
  } catch (const std::exception& e) {
    poller.port_up = false;
    poller.device->Say(std::string("port failed: ") + e.what());
    return;
  }
  if (n == 0) return;
  BenchDevice& device = *poller.device;
  // A copy, not a reference: process() advances the counters, and ReportLineFaults needs the
  // values from before it.
  const standin::RtuCounters before = device.host().modbus.counters();
  device.Run("process", [&] {
    return Json::Value(
        device.device().process(chunk, static_cast<unsigned int>(n)));
  });
  ReportLineFaults(poller, before);
  EndRoundIfDone(poller);
}

// A device whose port would not open has no poller and so no row here.
void PrintSummary(const std::vector<Poller>& pollers, FILE* report) {
  std::fprintf(report, "summary\n");
  for (const Poller& poller : pollers) {
    const standin::RtuCounters& counters =
        poller.device->host().modbus.counters();
    std::fprintf(report,
                 "  dev %u: rounds %d, readings %u, timeouts %u, bad frames "
                 "%u, late frames %u, exceptions %u\n",
                 poller.device->id(), poller.rounds, poller.device->published(),
                 counters.timeouts, counters.bad_frames, counters.late_frames,
                 counters.exceptions);
  }
  std::fflush(report);
}

}  // namespace

// A port that will not open makes the exit code 1 but the other devices still run. A port that
// fails later does not change the code.
int RunDevices(std::vector<BenchDevice*>& devices, const RunOptions& options,
               FILE* report, const volatile std::sig_atomic_t& stop) {
  int exit_code = 0;
  std::vector<Poller> pollers;
  for (BenchDevice* device : devices) {
    Poller poller{device, nullptr, true, Clock::now()};
    try {
      OpenPort(poller);
    } catch (const std::exception& e) {
      device->Say(std::string("port failed: ") + e.what());
      exit_code = 1;
      continue;
    }
    pollers.push_back(std::move(poller));
  }
  const auto interval = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(options.interval));
  // A round count of 0 means no limit: the run then goes on until `stop` is set.
  const auto more = [&](const Poller& p) {
    return options.rounds == 0 || p.rounds < options.rounds;
  };

  while (!stop) {
    bool busy = false;
    // The sleep is capped at 100 ms, so a stop set just before poll() is still noticed soon.
    Clock::time_point wake = Clock::now() + std::chrono::milliseconds(100);
    for (Poller& poller : pollers) {
      CheckTimeout(poller);
      if (!poller.awaiting && more(poller) &&
          Clock::now() >= poller.next_poll) {
        StartRound(poller, interval);
      }
      if (poller.awaiting) {
        wake = std::min(wake, poller.device->host().modbus.Deadline());
      } else if (more(poller)) {
        wake = std::min(wake, poller.next_poll);
      }
      busy = busy || poller.awaiting || more(poller);
    }
    // Reached once every device has done its rounds and awaits nothing, and at once if no port
    // opened.
    if (!busy) break;

    std::vector<pollfd> fds;
    // Runs parallel to `fds`, so an index in one finds the poller in the other. The pointers hold
    // because `pollers` no longer grows.
    std::vector<Poller*> owners;
    for (Poller& poller : pollers) {
      if (poller.port == nullptr || !poller.port_up) continue;
      fds.push_back({poller.port->fd(), POLLIN, 0});
      owners.push_back(&poller);
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
        wake - Clock::now());
    // The cast drops the fraction, so 1 is added: with 4.7 ms left, 4 would wake too early and 5
    // does not. The clamp turns a time already past into 0, since a negative timeout makes poll()
    // wait without end.
    const int timeout_ms =
        static_cast<int>(std::clamp<long long>(wait.count() + 1, 0, 100));
    // Covers both a timeout and a signal that interrupts the wait; either way the loop goes back
    // to look at `stop` and the deadlines.
    if (::poll(fds.data(), fds.size(), timeout_ms) <= 0) continue;
    for (size_t i = 0; i < fds.size(); ++i) {
      // Input is tested before hang-up: with both reported, the bytes still waiting are read
      // first, and the port is marked closed only when a hang-up comes without input.
      if (fds[i].revents & POLLIN) {
        Receive(*owners[i]);
      } else if (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        owners[i]->port_up = false;
        owners[i]->device->Say("port closed; its rounds will time out");
      }
    }
  }
  PrintSummary(pollers, report);
  return exit_code;
}

}  // namespace bench
