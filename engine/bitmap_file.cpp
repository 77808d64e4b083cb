/*
 * Wraps one read-only descriptor and keeps its own file position. Open drops any earlier file
 * first; Read and Seek raise EBADF without an open one. Reads go through pread, so position_ alone
 * decides where they start.
 */
#include "engine/bitmap_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/errors.h"

namespace vrn {

BitmapFile::~BitmapFile() { CloseQuietly(); }

bool BitmapFile::Open(const std::string& path) {
  CloseQuietly();
  if (path.empty()) return false;
  // Without O_NONBLOCK, opening a pipe that has no writer would hang before fstat could turn it
  // away.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  position_ = 0;
  return true;
}

std::size_t BitmapFile::Read(void* buffer, std::size_t count) {
  if (fd_ < 0) throw InOutError(EBADF);
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ::pread(fd_, out + done, count - done, position_ + static_cast<int64_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      throw InOutError(errno);
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  // Moves only after the loop, so a read that raises leaves the position unchanged.
  position_ += static_cast<int64_t>(done);
  return done;
}

void BitmapFile::Seek(int64_t position) {
  if (fd_ < 0) throw InOutError(EBADF);
  if (position < 0) throw InOutError(EINVAL);
  position_ = position;
}

void BitmapFile::Close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  // Cleared before closing, so that after a raised error the destructor does not close the
  // descriptor again.
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) throw InOutError(errno);
}

void BitmapFile::CloseQuietly() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace vrn
