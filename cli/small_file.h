#pragma once
// Files the command reads that someone else may have put there: shards,
// their companions, the options companion of --resume. Each is opened
// without waiting for a FIFO's writer and read only when it is a regular
// file, a small one within a bound.

#include <cstdint>
#include <string>

namespace vrn::cli {

// A file opened to read.
struct OpenedFile {
  int fd = -1;           // -1 when it could not be opened or is not a regular file
  uint64_t size = 0;
  bool missing = false;  // there is no such file
  std::string problem;   // why it is not open
};

// Opens `path` to read when it is a regular file: a FIFO, a device or a
// folder is refused.
OpenedFile OpenRegularFile(const std::string& path);

// The text of the regular file at `path`, of at most `most` bytes (one larger
// is refused as "is larger than N MiB: `bound`"). Returns an empty string, or
// why it cannot be read; `missing` is set when there is no such file.
std::string ReadSmallFile(const std::string& path, uint64_t most, const std::string& bound, std::string& text,
                          bool& missing);

}  // namespace vrn::cli
