#pragma once
// Tables of counts that start as pages of zeros from the system, mapped for
// the table alone and brought into memory at once. A page first read and
// later written would be copied from the shared zero page on the write, and
// that copy flushes the address translations of every processor the
// process runs on; a populated table takes no fault after its mapping.

#include <sys/mman.h>

#include <cstddef>
#include <new>

namespace vrn {

template <typename T>
class ZeroPages {
 public:
  explicit ZeroPages(std::size_t count) : bytes_(count * sizeof(T)) {
    void* pages = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    cells_ = static_cast<T*>(pages);
  }
  ~ZeroPages() { ::munmap(cells_, bytes_); }
  ZeroPages(const ZeroPages&) = delete;
  ZeroPages& operator=(const ZeroPages&) = delete;

  T* get() const { return cells_; }

 private:
  std::size_t bytes_;
  T* cells_;
};

}  // namespace vrn
