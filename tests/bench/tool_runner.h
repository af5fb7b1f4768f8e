// Running the bench tools as a user runs them: to the end with their
// output and exit code, or in the background; scratch files; traces.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

namespace Json {

// A trace line that differs is shown as its JSON, not as its bytes.
inline void PrintTo(const Value& value, std::ostream* out) {
  StreamWriterBuilder builder;
  builder["indentation"] = "";
  *out << writeString(builder, value);
}

}  // namespace Json

namespace tool_runner {

struct Outcome {
  int exit_code;
  std::string output;  // standard output and error together
};

// Where a program runs: the tools of this build run on the target (under its
// emulator in a cross build); other software (mbpoll, Debian's Python) is the
// build machine's own.
enum class Runs { kOnTarget, kOnBuildMachine };

inline Outcome Tool(const std::string& tool, const std::string& arguments,
                    Runs runs = Runs::kOnTarget) {
  const std::string emulator = runs == Runs::kOnTarget ? TOOL_EMULATOR : "";
  const std::string command = (emulator.empty() ? "" : emulator + " ") + tool +
                              " " + arguments + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string output;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    output.append(buffer, n);
  }
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

inline Outcome Bench(const std::string& arguments) {
  return Tool(SENSOR_BENCH_PATH, arguments);
}

inline std::string Data(const std::string& name) {
  return std::string(BENCH_DATA_DIR) + "/" + name;
}

inline std::string TempFile(const std::string& name,
                            const std::string& content) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream(path) << content;
  return path;
}

inline std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The number after `label` in the summary line of device `dev`; -1 when the
// line or the label is missing.
inline int SummaryCount(const std::string& output, int dev,
                        const std::string& label) {
  std::smatch match;
  const std::regex pattern("  dev " + std::to_string(dev) + ": [^\n]*" + label +
                           " ([0-9]+)");
  return std::regex_search(output, match, pattern) ? std::stoi(match[1]) : -1;
}

// Trace lines as JSON, the local time stamps of records and events masked.
inline std::vector<Json::Value> TraceOf(const std::string& path) {
  std::vector<Json::Value> out;
  for (const std::string& line : Lines(path)) {
    Json::Value value;
    EXPECT_TRUE(Json::Reader().parse(line, value)) << line;
    if (value.isMember("record")) {
      value["record"]["update_time"] = "<local time>";
    }
    // An event's wall time: the run's, or a script's start.
    if (value.isMember("time")) value["time"] = "<local time>";
    out.push_back(value);
  }
  return out;
}

// A run's trace as its capture's replay gives it again: the summary of each
// line that ends it is dated by the end of the run, which a capture does
// not hold (its replay dates it by the capture's last line), so its time
// is masked.
inline std::vector<Json::Value> ReplayableTraceOf(const std::string& path) {
  std::vector<Json::Value> lines = TraceOf(path);
  for (Json::Value& line : lines) {
    if (line.get("event", "") == "line summary") line["t"] = "<end of the run>";
  }
  return lines;
}

// A tool started in the background, its standard output on a pipe.
struct Child {
  pid_t pid = -1;
  FILE* out = nullptr;

  explicit Child(std::vector<std::string> argv, Runs runs = Runs::kOnTarget) {
    int pipe_fds[2];
    EXPECT_EQ(::pipe(pipe_fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    if (runs == Runs::kOnTarget && !std::string(TOOL_EMULATOR).empty()) {
      argv.insert(argv.begin(), TOOL_EMULATOR);
    }
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    EXPECT_EQ(
        ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ),
        0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    out = ::fdopen(pipe_fds[0], "r");
  }
  std::string Line() {
    char line[512] = {};
    return std::fgets(line, sizeof line, out) ? line : "";
  }
  std::string Rest() {
    std::string text;
    for (std::string line = Line(); !line.empty(); line = Line()) text += line;
    return text;
  }
  // Stops it as Ctrl-C would (or with `signal`); its exit code.
  int Interrupt(int signal = SIGINT) {
    ::kill(pid, signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~Child() {
    if (pid > 0) Interrupt();
    if (out != nullptr) std::fclose(out);
  }
};

// The first line a started sensor-sim prints, its line's path, without the
// line break.
inline std::string SimPath(Child& sim) {
  std::string path = sim.Line();
  if (!path.empty()) path.pop_back();
  return path;
}

// A listening TCP socket on a free loopback port (set into `port`), with
// room for `backlog` connections waiting to be accepted.
inline int LoopbackListener(int backlog, int& port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  EXPECT_EQ(::bind(listener, raw, size), 0);
  EXPECT_EQ(::listen(listener, backlog), 0);
  EXPECT_EQ(::getsockname(listener, raw, &size), 0);
  port = ntohs(address.sin_port);
  return listener;
}

// Points `link` at `target` in one step, as a udev rule's by-id link moves
// when an adapter comes back under another node.
inline void PointLink(const std::string& link, const std::string& target) {
  const std::string next = link + ".next";
  std::filesystem::remove(next);
  std::filesystem::create_symlink(target, next);
  std::filesystem::rename(next, link);
}

// Reads a tool's report until what it printed after `from` holds every one
// of `texts`; all of it read so far. The bench reports every round, so a
// generous limit is checked between lines.
inline std::string Until(Child& tool, const std::vector<std::string>& texts,
                         std::string& seen, size_t from = 0) {
  const auto limit =
      std::chrono::steady_clock::now() + std::chrono::seconds(90);
  const auto all_seen = [&] {
    for (const std::string& text : texts) {
      if (seen.find(text, from) == std::string::npos) return false;
    }
    return true;
  };
  while (!all_seen() && std::chrono::steady_clock::now() < limit) {
    const std::string line = tool.Line();
    if (line.empty()) break;
    seen += line;
  }
  return seen;
}

inline std::string Until(Child& tool, const std::string& text,
                         std::string& seen, size_t from = 0) {
  return Until(tool, std::vector<std::string>{text}, seen, from);
}

}  // namespace tool_runner
