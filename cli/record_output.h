#pragma once
// Where the records of a run go: standard output, or --output FILE through a
// temporary file renamed into place at the end (through a link, the file it
// points to; a FIFO or a device is written to directly), or (--resume) FILE itself,
// its complete records kept and the new ones appended. Each record reaches
// the output with one write, whole, under RecordLock.

#include <cstdio>
#include <set>
#include <string>

namespace vrn::cli {

class RecordOutput {
 public:
  // Writes to `out`'s descriptor, unbuffered.
  explicit RecordOutput(std::FILE* out);
  ~RecordOutput();
  RecordOutput(const RecordOutput&) = delete;
  RecordOutput& operator=(const RecordOutput&) = delete;

  // Opens `path` for the run. Returns an empty string, or the reason it cannot be.
  std::string OpenFile(const std::string& path, bool resume);
  // With resume: the paths of the records FILE already holds.
  const std::set<std::string>& RecordedPaths() const { return recorded_; }

  // Writes one record whole. On failure returns false with errno set; a
  // closed pipe ends the process (EndByBrokenPipe).
  bool Write(const std::string& record);
  // Makes the output complete: the temporary file flushed to disk and renamed
  // to FILE. Returns false with errno set.
  bool Finish();

 private:
  std::string ReadRecorded();

  int fd_;
  bool ownsFd_ = false;
  std::string target_;     // FILE, when written through a temporary file
  std::string temporary_;
  std::set<std::string> recorded_;
};

// The path a JSON Lines record names: its "path_bytes" (base64) when it has
// one, else its "path". Empty when the line is not one JSON object naming a file.
std::string RecordedPath(const std::string& line);

}  // namespace vrn::cli
