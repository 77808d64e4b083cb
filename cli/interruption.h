#pragma once
// What a signal leaves behind: the run's temporary files are registered here,
// records are written under RecordLock, and while an Interruption lives,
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

// Creates an empty file DIR/.vrn-XXXXXX (mkstemp), with the mode a new file
// gets under the process's umask, and registers it. Returns its descriptor
// and sets `path`, or returns -1 with errno set.
int CreateTemporaryFile(const std::string& folder, std::string& path);
// Renames a registered temporary file to `target` and forgets it. Returns 0,
// or -1 with errno set (the file is then removed).
int CommitTemporaryFile(const std::string& path, const std::string& target);
// The same, but a `target` that exists is left as it is: -1 with errno EEXIST.
int CommitTemporaryFileAsNew(const std::string& path, const std::string& target);
// Removes a registered temporary file and forgets it.
void RemoveTemporaryFile(const std::string& path);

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
