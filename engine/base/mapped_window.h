#pragma once
// A window of a file mapped read-only, moved along as the reads go, so that
// a pass reads the page cache in place instead of having the kernel copy it.
// The window stays a few MiB whatever the file's size, so the pages a job
// has mapped stay as few as a read buffer's.
//
// A file cut while mapped would end the process with SIGBUS at the first
// byte read beyond its new end. Once AllowMappedReads has been called, a
// handler catches such a fault inside a window: the rest of the window reads
// as zeros, and the window reports itself Cut, so that the pass ends as it
// would at a short read. Any other SIGBUS goes to the handler there was
// before. Without AllowMappedReads, no window maps anything: a library whose
// host owns the signal handlers never installs one.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vrn {

// Installs the SIGBUS handler once and lets windows map; for a program that
// owns its signal handling.
void AllowMappedReads();
bool MappedReadsAllowed();

class MappedWindow {
 public:
  MappedWindow() = default;
  ~MappedWindow();
  MappedWindow(const MappedWindow&) = delete;
  MappedWindow& operator=(const MappedWindow&) = delete;

  // Reads of the open file `fd` of `fileBytes` bytes go through the window
  // from now on. False, mapping nothing, when mapped reads are not allowed.
  bool Start(int fd, int64_t fileBytes);

  // Where bytes offset..offset + count - 1 of the file are, valid until the
  // next call; the window moves to them when they lie outside it. nullptr
  // when they lie beyond the file's size at Start, the file has been cut, or
  // the window cannot map them (it then stops, mapping nothing more).
  const uint8_t* Bytes(int64_t offset, std::size_t count);

  // True once a read through the window met the file's new end: what was
  // read since may be zeros.
  bool Cut() const;

  // Unmaps the window.
  void Stop();

  static constexpr std::size_t kWindowBytes = std::size_t{8} << 20;

 private:
  bool MapAt(int64_t start);
  void Unmap();

  int fd_ = -1;
  int64_t fileBytes_ = 0;
  const uint8_t* data_ = nullptr;
  int64_t start_ = 0;     // file offset of data_[0]
  std::size_t bytes_ = 0;  // bytes mapped
  int slot_ = -1;          // the guard's record of the window
  bool cut_ = false;
};

}  // namespace vrn
