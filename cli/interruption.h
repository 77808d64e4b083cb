#pragma once
// What a signal leaves behind: the run's temporary files (run/temporary_files.h)
// are removed, records are written under RecordLock, and while an Interruption lives,
// SIGINT and SIGTERM end the process only between records, after removing
// every registered temporary file, with status 128 + the signal's number.
// SIGPIPE is held back so that a closed output shows as EPIPE on the write;
// EndByBrokenPipe then ends the run as the signal would have.

#include <mutex>
#include <string>
#include <thread>

namespace vrn::cli {

// Held while a record is written, so that a signal never ends a run halfway
// through one.
std::mutex& RecordLock();

// Removes every registered temporary file and ends the process by SIGPIPE.
[[noreturn]] void EndByBrokenPipe();

class Interruption {
 public:
  Interruption();
  ~Interruption();
  Interruption(const Interruption&) = delete;
  Interruption& operator=(const Interruption&) = delete;

 private:
  void Wait();
  std::thread waiter_;
};

}  // namespace vrn::cli
