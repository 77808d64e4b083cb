#pragma once
// The bitmap file of a pass: opened read-only, read in blocks, closed at the
// end of the pass. Closes itself when destroyed, so a run-time error that
// abandons a pass never leaves the file open.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/bitmap_refusal.h"

namespace vrn {

class BitmapFile {
 public:
  BitmapFile();
  ~BitmapFile();
  BitmapFile(const BitmapFile&) = delete;
  BitmapFile& operator=(const BitmapFile&) = delete;

  // Opens a regular file for reading. kNone, or why not: an empty path, a
  // missing or unreadable file (OpenErrno says why), a folder or anything
  // else that is not a regular file.
  BitmapRefusal Open(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }
  // The system's error number when Open last gave kCannotOpen.
  int OpenErrno() const { return openErrno_; }
  // Size in bytes of the file last opened, also after it has been closed.
  int64_t Size() const { return size_; }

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

  // Closes the file; a failure raises InOutError. Closing a closed file does nothing.
  void Close();

 private:
  void CloseQuietly() noexcept;
  std::size_t ReadAt(int64_t position, uint8_t* out, std::size_t count);
  void FillBlockFor(std::size_t count);

  static constexpr std::size_t kBlockBytes = 128 * 1024;

  int fd_ = -1;
  int openErrno_ = 0;
  int64_t size_ = 0;
  int64_t position_ = 0;
  std::vector<uint8_t> block_;  // kBlockBytes, allocated once
  int64_t blockStart_ = 0;      // file offset of block_[0]
  std::size_t blockBytes_ = 0;  // bytes of block_ that hold file data
};

}  // namespace vrn
