#pragma once
// The two parts of a fuzz input: the bytes of a file, which the code under
// test opens by path, and a few control bytes at its end that choose what to
// do with the file.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// A file held in memory, replaced for each input.
class MemoryFile {
 public:
  explicit MemoryFile(const char* name) {
    fd_ = memfd_create(name, MFD_CLOEXEC);
    if (fd_ < 0) {
      std::perror("memfd_create");
      std::abort();
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  void Replace(const uint8_t* data, std::size_t size) {
    if (::ftruncate(fd_, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
  }
  const std::string& Path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// Copies the last `count` bytes of the input into `control` (all zero when the
// input is shorter) and returns the size of the file part before them.
inline std::size_t SplitControlBytes(const uint8_t* data, std::size_t size, uint8_t* control, std::size_t count) {
  std::memset(control, 0, count);
  if (size < count) return size;
  std::memcpy(control, data + size - count, count);
  return size - count;
}
