#pragma once
// A picture file opened read-only and read in blocks, for every format the
// engine reads. Closes itself when destroyed, so a run-time error that
// abandons a pass never leaves the file open.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/problem.h"

namespace vrn {

// What tells a file rewritten since it was opened.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  int64_t bytes = 0;
  timespec modified{};
  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && bytes == other.bytes &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

// The identity of the file at `path` now; false when it cannot be found.
bool IdentityOfPath(const std::string& path, FileIdentity& identity);

class FileReader {
 public:
  FileReader();
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Opens a regular file for reading. None, or why not: an empty path, a
  // missing or unreadable file (with the system's words), a folder or
  // anything else that is not a regular file.
  Problem Open(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }
  // The open file's descriptor, -1 when closed; for a MappedWindow of it.
  int Descriptor() const { return fd_; }
  // Size in bytes of the file last opened, also after it has been closed.
  int64_t Size() const { return size_; }
  // The identity of the file last opened, as it was when it was opened.
  const FileIdentity& Identity() const { return identity_; }

  // Reads up to `count` bytes at the current position and returns how many
  // arrived (fewer only at the end of the file). A system failure raises InOutError.
  // Small reads are served from a block of the file read ahead in one system
  // call, in the direction the reads go, so a pass costs a system call per
  // block instead of one per row. The block is dropped when the file is closed.
  std::size_t Read(void* buffer, std::size_t count);

  // Reads like Read but leaves the bytes in the read-ahead block: returns
  // where they start, valid until the next read or close, and sets `got` to
  // how many arrived. A read longer than a block gives nullptr and reads nothing.
  const uint8_t* ReadInPlace(std::size_t count, std::size_t& got);

  // Sets the position. Past the end is allowed (the next read comes back short);
  // a negative position raises InOutError.
  void Seek(int64_t position);
  int64_t Position() const { return position_; }

  // Reads up to `count` bytes at `position` straight into `out`, leaving the
  // position and the read-ahead block as they are; fewer only at the end of
  // the file. A system failure raises InOutError.
  std::size_t ReadAt(int64_t position, uint8_t* out, std::size_t count);

  // Closes the file; a failure raises InOutError. Closing a closed file does nothing.
  void Close();

 private:
  void CloseQuietly() noexcept;
  void FillBlockFor(std::size_t count);

  static constexpr std::size_t kBlockBytes = 128 * 1024;

  int fd_ = -1;
  int64_t size_ = 0;
  FileIdentity identity_;
  int64_t position_ = 0;
  std::vector<uint8_t> block_;  // kBlockBytes, allocated at the first block read
  int64_t blockStart_ = 0;      // file offset of block_[0]
  std::size_t blockBytes_ = 0;  // bytes of block_ that hold file data
};

}  // namespace vrn
