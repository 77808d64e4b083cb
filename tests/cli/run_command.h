#pragma once
// Runs the built vrn-measure as a child process and collects its exit
// status, standard output and standard error.

#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bitmap_fixture.h"

extern char** environ;

namespace vrn::test {

struct CommandResult {
  int status = -1;  // exit status, or -1 when the process did not exit normally
  std::string out;
  std::string err;
  long peakMemoryKb = 0;  // its largest resident set, from RunMeasureWithin
};

// The lines of a command's output, without their line feeds.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

inline std::vector<char*> Pointers(std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Starts vrn-measure with standard input from `inPath` and standard output
// and error into the files named; 0 when it cannot be started.
inline pid_t StartMeasure(const std::vector<std::string>& args, const std::string& inPath, const std::string& outPath,
                          const std::string& errPath) {
  std::vector<std::string> argv{VRN_MEASURE_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers = Pointers(argv);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  if (posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The exit status of `pid`, or -1 when it did not exit normally.
inline int WaitForExit(pid_t pid) {
  int wstatus = 0;
  if (pid <= 0 || waitpid(pid, &wstatus, 0) != pid || !WIFEXITED(wstatus)) return -1;
  return WEXITSTATUS(wstatus);
}

// Runs vrn-measure to its end; standard input from `inPath`.
inline CommandResult RunMeasure(const std::vector<std::string>& args, const std::string& inPath = "/dev/null") {
  TempDir capture;
  const std::string outPath = capture.File("stdout");
  const std::string errPath = capture.File("stderr");
  CommandResult result;
  result.status = WaitForExit(StartMeasure(args, inPath, outPath, errPath));
  const std::vector<uint8_t> out = ReadBytes(outPath);
  const std::vector<uint8_t> err = ReadBytes(errPath);
  result.out.assign(out.begin(), out.end());
  result.err.assign(err.begin(), err.end());
  return result;
}

// Runs vrn-measure as RunMeasure does, killed after `seconds` so that a hang
// fails the test instead of stopping the suite; status -1 when killed.
inline CommandResult RunMeasureWithin(const std::vector<std::string>& args, int seconds,
                                      const std::string& inPath = "/dev/null") {
  TempDir capture;
  const std::string outPath = capture.File("stdout");
  const std::string errPath = capture.File("stderr");
  const pid_t pid = StartMeasure(args, inPath, outPath, errPath);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int wstatus = 0;
  rusage usage{};
  pid_t ended = 0;
  while (pid > 0 && (ended = wait4(pid, &wstatus, WNOHANG, &usage)) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  CommandResult result;
  if (ended == pid && WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  result.peakMemoryKb = usage.ru_maxrss;
  const std::vector<uint8_t> out = ReadBytes(outPath);
  const std::vector<uint8_t> err = ReadBytes(errPath);
  result.out.assign(out.begin(), out.end());
  result.err.assign(err.begin(), err.end());
  return result;
}

}  // namespace vrn::test
