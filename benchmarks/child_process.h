// The bench benchmarks' children: sensor-sim, sensor-bench and a bare
// libmodbus master, each started, read and reaped with the wall time it
// took and the CPU time it used (wait4), so that one process's cost is
// never mixed with another's.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace child_process {

using Clock = std::chrono::steady_clock;

struct Cost {
  double wall = 0;  // seconds from start to exit
  double cpu = 0;   // user and system seconds of the child
  int exit_code = -1;
};

inline double Seconds(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

class Child {
 public:
  // Runs `argv`; its standard output goes to `output` (a file), or to a
  // pipe that Line() reads when `output` is empty.
  explicit Child(std::vector<std::string> argv, const std::string& output = "")
      : start_(Clock::now()) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipe_fds[2] = {-1, -1};
    if (output.empty()) {
      if (::pipe(pipe_fds) != 0) throw std::runtime_error("no pipe");
      posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
      posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    const int failed =
        ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
    if (failed != 0) throw std::runtime_error("cannot start " + argv[0]);
    if (pipe_fds[0] >= 0) out_ = ::fdopen(pipe_fds[0], "r");
  }
  // Runs `body` in a forked copy of this process; its return is the exit
  // code.
  explicit Child(const std::function<int()>& body) : start_(Clock::now()) {
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("cannot fork");
    if (pid_ == 0) std::_Exit(body());
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    if (out_ != nullptr) std::fclose(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The next line of its output, without the line break.
  std::string Line() {
    char line[512] = {};
    if (out_ == nullptr || std::fgets(line, sizeof line, out_) == nullptr) {
      return "";
    }
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  // Stops it as Ctrl-C would, and reaps it.
  Cost Interrupt() {
    ::kill(pid_, SIGINT);
    return Wait();
  }
  Cost Wait() {
    Cost cost;
    int status = 0;
    rusage usage{};
    ::wait4(pid_, &status, 0, &usage);
    pid_ = -1;
    cost.wall = std::chrono::duration<double>(Clock::now() - start_).count();
    cost.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    cost.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return cost;
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  Clock::time_point start_;
};

}  // namespace child_process
