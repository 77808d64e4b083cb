/*
 * Reads a regular file through one read-ahead block that serves small reads, while longer ones go
 * straight to the caller's buffer. Open must succeed before any read or seek, which otherwise
 * raise InOutError. The position is kept here and passed to pread, so the descriptor's own offset
 * plays no part.
 */
#include "engine/base/file_reader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "engine/base/errors.h"

namespace vrn {

namespace {
FileIdentity IdentityOf(const struct stat& info) {
  return {info.st_dev, info.st_ino, static_cast<int64_t>(info.st_size), info.st_mtim};
}
}  // namespace

bool IdentityOfPath(const std::string& path, FileIdentity& identity) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  identity = IdentityOf(info);
  return true;
}

FileReader::FileReader() = default;

FileReader::~FileReader() { CloseQuietly(); }

Problem FileReader::Open(const std::string& path) {
  // Whatever the outcome, the earlier file is gone: a failed open leaves the reader closed, with
  // size 0 and an empty identity.
  CloseQuietly();
  size_ = 0;
  identity_ = FileIdentity{};
  if (path.empty()) return Reason::kEmptyPath;
  // O_NONBLOCK keeps the open from waiting for a FIFO's writer; the type check below then refuses
  // the FIFO.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {Reason::kCannotOpen, std::strerror(errno)};
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // Saved first because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    return {Reason::kCannotOpen, std::strerror(error)};
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return S_ISDIR(info.st_mode) ? Reason::kFolder : Reason::kNotRegularFile;
  }
  fd_ = fd;
  size_ = info.st_size;
  identity_ = IdentityOf(info);
  position_ = 0;
  blockBytes_ = 0;
  return {};
}

std::size_t FileReader::Read(void* buffer, std::size_t count) {
  if (fd_ < 0) throw InOutError(EBADF);
  auto* out = static_cast<uint8_t*>(buffer);
  std::size_t done = 0;
  // A null result means the read is longer than a block and nothing was consumed, so it is done
  // directly below.
  if (const uint8_t* bytes = ReadInPlace(count, done)) {
    if (done > 0) std::memcpy(out, bytes, done);
    return done;
  }
  done = ReadAt(position_, out, count);
  position_ += static_cast<int64_t>(done);
  return done;
}

const uint8_t* FileReader::ReadInPlace(std::size_t count, std::size_t& got) {
  if (fd_ < 0) throw InOutError(EBADF);
  got = 0;
  if (count > kBlockBytes) return nullptr;
  const int64_t blockEnd = blockStart_ + static_cast<int64_t>(blockBytes_);
  // The block is reused only when it holds the whole request; one that straddles its end refills
  // from the current position, so the bytes returned are contiguous.
  if (position_ < blockStart_ || position_ + static_cast<int64_t>(count) > blockEnd) FillBlockFor(count);
  // Zero or negative when the position lies at or past the end of the file, which yields a read of
  // 0 bytes.
  const int64_t available = blockStart_ + static_cast<int64_t>(blockBytes_) - position_;
  got = available > 0 ? std::min(count, static_cast<std::size_t>(available)) : 0;
  const uint8_t* bytes = block_.data() + std::clamp<int64_t>(position_ - blockStart_, 0, static_cast<int64_t>(kBlockBytes));
  position_ += static_cast<int64_t>(got);
  return bytes;
}

// Reads the block that holds the `count` bytes at the current position: the
// block starts there, or, when the reads go backwards through the file, ends
// right after them.
void FileReader::FillBlockFor(std::size_t count) {
  int64_t start = position_;
  // With a 131072-byte block starting at 203000, a read of 3000 bytes at 200000 starts the new
  // block at 71928, so it ends at 203000 and earlier rows are already loaded. An empty block says
  // nothing about direction, so the first fill goes forward.
  if (blockBytes_ > 0 && position_ < blockStart_)
    start = std::max<int64_t>(0, position_ + static_cast<int64_t>(count) - static_cast<int64_t>(kBlockBytes));
  // Emptied before the read: if ReadAt throws, old bytes are not taken for data at the new offset.
  blockBytes_ = 0;
  blockStart_ = start;
  if (block_.empty()) block_.resize(kBlockBytes);
  blockBytes_ = ReadAt(start, block_.data(), kBlockBytes);
}

std::size_t FileReader::ReadAt(int64_t position, uint8_t* out, std::size_t count) {
  if (fd_ < 0) throw InOutError(EBADF);
  std::size_t done = 0;
  // pread may return less than asked before the end of the file, so it is repeated until the count
  // is met or it returns 0.
  while (done < count) {
    const ssize_t got = ::pread(fd_, out + done, count - done, position + static_cast<int64_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      throw InOutError(errno);
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void FileReader::Seek(int64_t position) {
  if (fd_ < 0) throw InOutError(EBADF);
  if (position < 0) throw InOutError(EINVAL);
  position_ = position;
}

void FileReader::Close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  // Cleared before closing, so that when this throws, the destructor does not close the same
  // descriptor number again.
  fd_ = -1;
  blockBytes_ = 0;
  if (::close(fd) != 0 && errno != EINTR) throw InOutError(errno);
}

void FileReader::CloseQuietly() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  blockBytes_ = 0;
}

}  // namespace vrn
