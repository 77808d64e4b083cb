#pragma once
// Where the records of a run go: standard output, or --output FILE through a
// temporary file renamed into place at the end (through a link, the file it
// points to; a FIFO or a device is written to directly), or (--resume) FILE
// itself, a regular file, its complete records kept and the new ones
// appended. Each record reaches the output with one write, whole, under
// RecordLock.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/fnv1a.h"

namespace vrn::cli {

class RecordOutput {
 public:
  // Writes to `out`'s descriptor, unbuffered.
  explicit RecordOutput(std::FILE* out);
  ~RecordOutput();
  RecordOutput(const RecordOutput&) = delete;
  RecordOutput& operator=(const RecordOutput&) = delete;

  // Keeps the checksum of the file's bytes (Checksum), which a shard's
  // companion needs; before OpenFile.
  void KeepChecksum() { checksummed_ = true; }
  // Opens `path` for the run. Returns an empty string, or the reason it cannot be.
  std::string OpenFile(const std::string& path, bool resume);
  // With resume: the paths of the records FILE already holds.
  const std::set<std::string>& RecordedPaths() const { return recorded_; }

  // Writes one record whole. On failure returns false with errno set; a
  // closed pipe ends the process (EndByBrokenPipe).
  bool Write(const std::string& record);
  // Writes one record that `writeWith` hands over in pieces, under one hold
  // of RecordLock, so that a signal ends the run before the record or after
  // it. False as Write, after a piece failed.
  using Pieces = std::function<bool(const std::string& piece)>;
  bool WriteRecord(const std::function<bool(const Pieces& write)>& writeWith);
  // Makes the output complete: the temporary file flushed to disk and renamed
  // to FILE. Returns false with errno set.
  bool Finish();
  // With resume, once every record is written: FILE rewritten to hold the
  // first record naming each of `paths`, in their order, as one run over
  // them writes it; records of other files are left out. Sets `records` to
  // the records it holds. Returns an empty string, or the reason it cannot be.
  std::string PutInOrder(const std::vector<std::string>& paths, uint64_t& records);

  // Whether the output is a regular file: FILE, not standard output, a FIFO or a device.
  bool IsRegularFile() const { return !target_.empty(); }
  // The size and checksum (with KeepChecksum) of the file's bytes: those
  // kept and those written.
  uint64_t Size() const { return size_; }
  std::string Checksum() const { return checksum_.Hex(); }

 private:
  std::string ReadRecorded();
  bool WriteHeld(const std::string& piece);
  void Count(std::string_view bytes);

  int fd_;
  bool ownsFd_ = false;
  std::string target_;     // FILE, or the file its link points to, when it is a regular file
  std::string temporary_;  // where the records go until Finish, when not resumed
  std::set<std::string> recorded_;
  uint64_t size_ = 0;
  bool checksummed_ = false;
  Fnv1a checksum_;
};

// Writes `text` to a temporary file beside `path`, flushed to disk and
// renamed over `path`. Returns an empty string, or the reason it cannot be.
std::string ReplaceFile(const std::string& path, std::string_view text);

// The path a JSON Lines record names: its "path_bytes" (base64) when it has
// one, else its "path". Empty when the line is not one JSON object naming a file.
std::string RecordedPath(const std::string& line);

}  // namespace vrn::cli
