// Starts a test's second process: a helper program of its own engine, with
// pipes on its standard input and output, every wait bounded, and a folder
// of its own as its TMPDIR, removed with whatever is in it when the helper
// object goes: a helper killed on purpose (or ending by _exit) cannot remove
// its temporary folder itself.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace kelvor::testing {

// A helper program run with pipes on its standard input and output. Every wait
// is bounded; a helper still running at the end is killed.
class THelper {
 public:
  THelper(const std::string& Program, std::vector<std::string> Args) {
    Args.insert(Args.begin(), std::string(KELVOR_TEST_BIN_DIR) + "/" + Program);
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    std::vector<std::string> environment = HelperEnvironment();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    for (auto& a : Args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) FPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    FInput = in[1];
    FOutput = out[0];
  }
  ~THelper() {
    if (FPid > 0) {
      kill(FPid, SIGKILL);
      Wait();
    }
    CloseInput();
    if (FOutput >= 0) close(FOutput);
    std::error_code ignored;
    if (!FTempRoot.empty()) std::filesystem::remove_all(FTempRoot, ignored);
  }
  THelper(const THelper&) = delete;
  THelper& operator=(const THelper&) = delete;

  bool Started() const { return FPid > 0; }
  pid_t Pid() const { return FPid; }
  // The helper's TMPDIR (empty when none could be made: it then has the
  // test's own).
  const std::string& TempRoot() const { return FTempRoot; }
  void Go() { Send("go"); }
  // Writes one line to the helper's standard input.
  void Send(const std::string& Line) {
    if (FInput < 0) return;
    const std::string text = Line + "\n";
    [[maybe_unused]] const ssize_t written = write(FInput, text.data(), text.size());
  }
  // Sends a line and answers the helper's reply line (empty when none came).
  std::string Ask(const std::string& Line) {
    Send(Line);
    return ReadLine().value_or("");
  }
  void CloseInput() {
    if (FInput >= 0) close(FInput);
    FInput = -1;
  }
  // The next output line, or nothing when none comes within the bound.
  std::optional<std::string> ReadLine(std::chrono::seconds Bound = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + Bound;
    for (;;) {
      const auto end = FBuffered.find('\n');
      if (end != std::string::npos) {
        std::string line = FBuffered.substr(0, end);
        FBuffered.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (FOutput < 0 || left.count() <= 0) return std::nullopt;
      pollfd p{FOutput, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) != 1) return std::nullopt;
      char chunk[256];
      const ssize_t count = read(FOutput, chunk, sizeof chunk);
      if (count <= 0) return std::nullopt;
      FBuffered.append(chunk, static_cast<size_t>(count));
    }
  }
  // Every remaining output line.
  std::vector<std::string> ReadAll() {
    std::vector<std::string> lines;
    while (auto line = ReadLine()) lines.push_back(*line);
    return lines;
  }
  // The exit status; -1 when killed or when it overstays the bound.
  int Wait(std::chrono::seconds Bound = std::chrono::seconds(60)) {
    if (FPid <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + Bound;
    int status = 0;
    while (waitpid(FPid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(FPid, SIGKILL);
        waitpid(FPid, &status, 0);
        FPid = -1;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    FPid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Kill() {
    if (FPid > 0) kill(FPid, SIGKILL);
    Wait();
  }

 private:
  // This process's environment with TMPDIR pointing into a new folder
  // beside the test's temporary files.
  std::vector<std::string> HelperEnvironment() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = base != nullptr && base[0] == '/' ? base : "/tmp";
    if (pattern.back() != '/') pattern += '/';
    pattern += "kelvor-helper-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) FTempRoot = pattern;
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (FTempRoot.empty() || std::string_view(*entry).substr(0, 7) != "TMPDIR=") environment.emplace_back(*entry);
    }
    if (!FTempRoot.empty()) environment.push_back("TMPDIR=" + FTempRoot);
    return environment;
  }

  std::string FTempRoot;
  pid_t FPid = -1;
  int FInput = -1;
  int FOutput = -1;
  std::string FBuffered;
};

}  // namespace kelvor::testing
