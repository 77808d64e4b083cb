/*
 * Keeps bytes in a temporary file that the first append opens, and hands them back from a given
 * offset. Writes and reads pass explicit positions to the system, so neither moves the other;
 * size_ is both the length and the next write position. Failures throw through Fail, which words
 * the current errno.
 */
#include "engine/leaves/spill_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace vrn {

namespace {

[[noreturn]] void Fail(const std::string& what) { throw SpillError(what + ": " + std::strerror(errno)); }

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

int OpenUnnamedFile() {
  const std::string folder = TemporaryFolder();
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // File systems without O_TMPFILE: a named file, unlinked at once.
  std::string name = folder + "/vrn-leaves-XXXXXX";
  // Replaces the X's in place, so name then holds the real path to unlink.
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) Fail("cannot create a temporary file in " + folder);
  ::unlink(name.c_str());
  return fd;
}

}  // namespace

SpillFile::~SpillFile() {
  if (fd_ >= 0) ::close(fd_);
}

// The source keeps -1 and 0: its destructor closes nothing, and a later Append starts a new file.
SpillFile::SpillFile(SpillFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)) {}

SpillFile& SpillFile::operator=(SpillFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void SpillFile::Append(const void* data, std::size_t bytes) {
  if (fd_ < 0) fd_ = OpenUnnamedFile();
  const auto* from = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t put = ::pwrite(fd_, from, bytes, static_cast<off_t>(size_));
    if (put < 0 && errno == EINTR) continue;
    // A zero return sets no errno, which Fail would read.
    if (put == 0) errno = ENOSPC;
    if (put <= 0) Fail("cannot write the temporary file");
    from += put;
    bytes -= static_cast<std::size_t>(put);
    // Counts partial writes: if 60 of 100 bytes go out and the next call fails, size_ has still
    // grown by 60.
    size_ += static_cast<uint64_t>(put);
  }
}

void SpillFile::ReadAt(uint64_t offset, void* data, std::size_t bytes) const {
  auto* into = static_cast<char*>(data);
  while (bytes > 0) {
    const ssize_t got = ::pread(fd_, into, bytes, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail("cannot read the temporary file");
    if (got == 0) {
      errno = EIO;
      Fail("the temporary file ends early");
    }
    into += got;
    bytes -= static_cast<std::size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
}

}  // namespace vrn
