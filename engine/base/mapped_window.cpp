#include "engine/base/mapped_window.h"

#include <algorithm>
#include <csignal>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

namespace vrn {

namespace {

// The windows mapped now, for the handler to tell its faults from others.
// A slot is free while begin is 0 and claimed while it is 1.
struct GuardedRange {
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<bool> cut{false};
};
constexpr int kSlots = 256;
constexpr uintptr_t kClaimed = 1;
GuardedRange slots[kSlots];

std::atomic<bool> allowed{false};
uintptr_t pageBytes = 4096;
struct sigaction previous {};

// Only async-signal-safe calls: atomics, mmap, sigaction and raise.
void OnBusError(int signal, siginfo_t* info, void* context) {
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  for (GuardedRange& range : slots) {
    const uintptr_t begin = range.begin.load(std::memory_order_acquire);
    const uintptr_t end = range.end.load(std::memory_order_acquire);
    if (begin <= kClaimed || address < begin || address >= end) continue;
    // The file was cut below the window: from the faulting page on, the
    // window reads as zeros, and the instruction reads them when it runs again.
    const uintptr_t page = address & ~(pageBytes - 1);
    void* zeros = mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros == MAP_FAILED) break;
    range.cut.store(true, std::memory_order_release);
    return;
  }
  // Not a window's fault: what the handler before would have done.
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
  } else {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGBUS, &fallback, nullptr);
    raise(signal);
  }
}

int ClaimSlot() {
  for (int i = 0; i < kSlots; ++i) {
    uintptr_t free = 0;
    if (slots[i].begin.compare_exchange_strong(free, kClaimed, std::memory_order_acq_rel)) {
      slots[i].cut.store(false, std::memory_order_relaxed);
      return i;
    }
  }
  return -1;
}

}  // namespace

void AllowMappedReads() {
  static std::once_flag once;
  std::call_once(once, [] {
    pageBytes = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGBUS, &action, &previous) == 0) allowed.store(true);
  });
}

bool MappedReadsAllowed() { return allowed.load(); }

MappedWindow::~MappedWindow() { Stop(); }

bool MappedWindow::Start(int fd, int64_t fileBytes) {
  Stop();
  if (!MappedReadsAllowed() || fd < 0 || fileBytes <= 0) return false;
  slot_ = ClaimSlot();
  if (slot_ < 0) return false;
  fd_ = fd;
  fileBytes_ = fileBytes;
  cut_ = false;
  return true;
}

const uint8_t* MappedWindow::Bytes(int64_t offset, std::size_t count) {
  if (slot_ < 0 || Cut() || offset < 0 || count == 0 || offset > fileBytes_ ||
      count > static_cast<uint64_t>(fileBytes_ - offset))
    return nullptr;
  const int64_t last = offset + static_cast<int64_t>(count);
  if (data_ == nullptr || offset < start_ || last > start_ + static_cast<int64_t>(bytes_)) {
    // Reads going forward get the window from the bytes on, reads going
    // back the window up to them.
    const bool back = data_ != nullptr && offset < start_;
    int64_t start = back ? last - static_cast<int64_t>(kWindowBytes) : offset;
    start = std::max<int64_t>(0, std::min(start, offset));
    start -= start % static_cast<int64_t>(pageBytes);
    if (!MapAt(start)) {
      // A file the system cannot map is read as before from now on.
      Stop();
      return nullptr;
    }
    if (last > start_ + static_cast<int64_t>(bytes_)) return nullptr;
  }
  return data_ + (offset - start_);
}

bool MappedWindow::MapAt(int64_t start) {
  Unmap();
  const auto bytes = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(kWindowBytes), fileBytes_ - start));
  // Populated at once: one call maps the window's pages, where faulting
  // them in one by one cost up to a fifth of a pass, the more so for files
  // read into the page cache afresh.
  void* mapped = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd_, start);
  if (mapped == MAP_FAILED) return false;
  madvise(mapped, bytes, MADV_SEQUENTIAL);
  data_ = static_cast<const uint8_t*>(mapped);
  start_ = start;
  bytes_ = bytes;
  GuardedRange& range = slots[slot_];
  range.end.store(reinterpret_cast<uintptr_t>(data_) + bytes_, std::memory_order_release);
  range.begin.store(reinterpret_cast<uintptr_t>(data_), std::memory_order_release);
  return true;
}

void MappedWindow::Unmap() {
  if (data_ == nullptr) return;
  if (slots[slot_].cut.load(std::memory_order_acquire)) cut_ = true;
  slots[slot_].begin.store(kClaimed, std::memory_order_release);
  munmap(const_cast<uint8_t*>(data_), bytes_);
  data_ = nullptr;
  bytes_ = 0;
}

bool MappedWindow::Cut() const {
  return cut_ || (slot_ >= 0 && slots[slot_].cut.load(std::memory_order_acquire));
}

void MappedWindow::Stop() {
  if (slot_ < 0) return;
  Unmap();
  slots[slot_].end.store(0, std::memory_order_relaxed);
  slots[slot_].begin.store(0, std::memory_order_release);
  slot_ = -1;
  fd_ = -1;
}

}  // namespace vrn
