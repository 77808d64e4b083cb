#pragma once
// Whole-process runs for the command benchmarks: spawn, wait, time, and the
// child's peak memory.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace vrn::bench {

struct Run {
  double seconds = 0;
  long maxRssKib = 0;  // by wait4: the larger of the child's peak and that of this process at the spawn
  int status = -1;
};

// Spawns argv with stdout on /dev/null and waits for it.
inline Run Spawn(std::vector<std::string> argv) {
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  Run run;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) == 0) {
    int wstatus = 0;
    struct rusage usage {};
    if (wait4(pid, &wstatus, 0, &usage) == pid && WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
    run.maxRssKib = usage.ru_maxrss;
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The peak memory of one run of argv in KiB, by /usr/bin/time, whose own small
// process forks the command (a child spawned straight from a large process
// inherits that process's peak in ru_maxrss); -1 when it is not installed.
// `report` is a file for /usr/bin/time's figure.
inline long PeakKib(std::vector<std::string> argv, const std::string& report) {
  argv.insert(argv.begin(), {"/usr/bin/time", "-f", "%M", "-o", report});
  if (Spawn(argv).status != 0) return -1;
  long kib = -1;
  if (std::FILE* in = std::fopen(report.c_str(), "r")) {
    if (std::fscanf(in, "%ld", &kib) != 1) kib = -1;
    std::fclose(in);
  }
  return kib;
}

}  // namespace vrn::bench
