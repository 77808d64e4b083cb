#include "cli/interruption.h"

#include <fcntl.h>
#include <pthread.h>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace vrn::cli {

namespace {

std::mutex registryMutex;
std::set<std::string>& Registry() {
  static std::set<std::string> paths;
  return paths;
}

// The umask as the kernel reports it, without changing it (022 when unknown).
mode_t CurrentUmask() {
  mode_t mask = 022;
  if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status))
      if (std::strncmp(line, "Umask:", 6) == 0) mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
    std::fclose(status);
  }
  return mask;
}

// Called with registryMutex held.
void RemoveRegistered() {
  for (const std::string& path : Registry()) ::unlink(path.c_str());
  Registry().clear();
}

sigset_t HeldSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGPIPE);
  sigaddset(&set, SIGUSR1);  // wakes the waiter when the run ends
  return set;
}

std::atomic<bool> runEnded{false};

}  // namespace

std::mutex& RecordLock() {
  static std::mutex lock;
  return lock;
}

int CreateTemporaryFile(const std::string& folder, std::string& path) {
  static const mode_t mode = 0666 & ~CurrentUmask();
  std::string name = (folder.empty() ? std::string(".") : folder) + "/.vrn-XXXXXX";
  std::lock_guard lock(registryMutex);
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  if (::fchmod(fd, mode) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(name.c_str());
    errno = error;
    return -1;
  }
  Registry().insert(name);
  path = name;
  return fd;
}

int CommitTemporaryFile(const std::string& path, const std::string& target) {
  std::lock_guard lock(registryMutex);
  Registry().erase(path);
  if (std::rename(path.c_str(), target.c_str()) == 0) return 0;
  const int error = errno;
  ::unlink(path.c_str());
  errno = error;
  return -1;
}

int CommitTemporaryFileAsNew(const std::string& path, const std::string& target) {
  std::lock_guard lock(registryMutex);
  Registry().erase(path);
  int result = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
  // A file system without RENAME_NOREPLACE: a hard link fails on a name in use too.
  if (result != 0 && errno == EINVAL && (result = ::link(path.c_str(), target.c_str())) == 0) ::unlink(path.c_str());
  if (result == 0) return 0;
  const int error = errno;
  ::unlink(path.c_str());
  errno = error;
  return -1;
}

void RemoveTemporaryFile(const std::string& path) {
  std::lock_guard lock(registryMutex);
  Registry().erase(path);
  ::unlink(path.c_str());
}

void EndByBrokenPipe() {
  // The registry stays locked until the process ends, so that no job can
  // make a temporary file after the removal.
  registryMutex.lock();
  RemoveRegistered();
  std::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  ::pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);  // a pending SIGPIPE ends the process here
  ::raise(SIGPIPE);
  std::_Exit(128 + SIGPIPE);
}

Interruption::Interruption() {
  // Every thread started from here on inherits the held signals; the waiter
  // takes SIGINT and SIGTERM for all of them.
  const sigset_t held = HeldSignals();
  ::pthread_sigmask(SIG_BLOCK, &held, nullptr);
  runEnded = false;
  waiter_ = std::thread([this] { Wait(); });
}

Interruption::~Interruption() {
  runEnded = true;
  ::pthread_kill(waiter_.native_handle(), SIGUSR1);
  waiter_.join();
  // SIGPIPE stays held: one raised by a failed write may still be pending.
  sigset_t held = HeldSignals();
  sigdelset(&held, SIGPIPE);
  ::pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
}

void Interruption::Wait() {
  const sigset_t waited = [] {
    sigset_t set = HeldSignals();
    sigdelset(&set, SIGPIPE);
    return set;
  }();
  while (true) {
    int signal = 0;
    if (::sigwait(&waited, &signal) != 0) continue;
    if (signal == SIGUSR1) {
      if (runEnded) return;
      continue;
    }
    // No record is halfway out once the lock is held, and none follows.
    RecordLock().lock();
    registryMutex.lock();
    RemoveRegistered();
    std::_Exit(128 + signal);
  }
}

}  // namespace vrn::cli
