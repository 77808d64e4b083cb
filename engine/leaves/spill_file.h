#pragma once
// A temporary file of fixed-size records, unnamed from the start so that
// nothing is left behind however the process ends: in $TMPDIR, else /tmp.
// Its failures raise SpillError.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace vrn {

class SpillError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SpillFile {
 public:
  SpillFile() = default;
  ~SpillFile();
  SpillFile(SpillFile&& other) noexcept;
  SpillFile& operator=(SpillFile&& other) noexcept;
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;

  // Appends `bytes` bytes at the end; the file is made by the first call.
  void Append(const void* data, std::size_t bytes);
  // Reads `bytes` bytes at `offset`, all of them.
  void ReadAt(uint64_t offset, void* data, std::size_t bytes) const;
  uint64_t Size() const { return size_; }

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

}  // namespace vrn
