#include "gui/platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace vrn {

namespace {

// Raises the error for a path whose file type is not that of a regular file.
void RequireRegular(mode_t mode) {
  if (S_ISDIR(mode)) throw InOutError(EISDIR);
  if (!S_ISREG(mode)) throw NotARegularFile();
}

// Closes a descriptor on every way out of a read.
struct Descriptor {
  int fd;
  ~Descriptor() { ::close(fd); }
};

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NamePart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The permissions a file created by open(2) with mode 0666 would get.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

QByteArray ReadRegularFile(const QString& path) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw InOutError(errno);
  const Descriptor file{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) throw InOutError(errno);
  RequireRegular(info.st_mode);
  QByteArray bytes;
  char block[65536];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw InOutError(errno);
    }
    if (got == 0) return bytes;
    bytes.append(block, static_cast<qsizetype>(got));
  }
}

ReplacingFile::ReplacingFile(const QString& path) : target_(QFile::encodeName(path).toStdString()) {
  mode_t mode = NewFileMode();
  struct stat info {};
  if (::stat(target_.c_str(), &info) == 0) {
    RequireRegular(info.st_mode);
    if (::access(target_.c_str(), W_OK) != 0) throw InOutError(errno);
    // A link is followed: the file it names is replaced, the link stays.
    char real[PATH_MAX];
    if (::realpath(target_.c_str(), real) == nullptr) throw InOutError(errno);
    target_ = real;
    mode = info.st_mode & 07777;
  } else if (errno != ENOENT) {
    throw InOutError(errno);
  }
  std::string pattern = FolderOf(target_) + "/." + NamePart(target_) + ".XXXXXX";
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) throw InOutError(errno);
  temporary_ = pattern;
  if (::fchmod(fd_, mode) != 0) throw InOutError(errno);
}

ReplacingFile::~ReplacingFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void ReplacingFile::Write(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      throw InOutError(errno);
    }
    done += static_cast<std::size_t>(wrote);
  }
}

void ReplacingFile::Commit() {
  if (::fsync(fd_) != 0) throw InOutError(errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throw InOutError(errno);
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) throw InOutError(errno);
  temporary_.clear();
}

}  // namespace vrn
