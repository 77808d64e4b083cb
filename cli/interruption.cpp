#include "cli/interruption.h"

#include "run/temporary_files.h"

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

void EndByBrokenPipe() {
  run::RemoveEveryTemporaryFileForGood();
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
    run::RemoveEveryTemporaryFileForGood();
    std::_Exit(128 + signal);
  }
}

}  // namespace vrn::cli
