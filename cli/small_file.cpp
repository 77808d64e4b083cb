/*
 * Opens files for reading, turning away everything but regular ones, and loads small ones whole
 * within a byte limit. ReadSmallFile takes its descriptor from OpenRegularFile, which checks the
 * type on the open descriptor rather than on the path, and closes it when reading ends.
 */
#include "cli/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vrn::cli {

OpenedFile OpenRegularFile(const std::string& path) {
  OpenedFile file;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Only ENOENT sets the flag; a file that is there but denies access is a problem and not
    // missing.
    file.missing = errno == ENOENT;
    file.problem = std::string("cannot be opened: ") + std::strerror(errno);
    return file;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    file.problem = std::string("cannot be read: ") + std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    file.problem = "is not a regular file";
  } else {
    // From here the descriptor is the caller's to close; both refusals above fall through to the
    // close below instead.
    file.fd = fd;
    file.size = static_cast<uint64_t>(info.st_size);
    return file;
  }
  ::close(fd);
  return file;
}

std::string ReadSmallFile(const std::string& path, uint64_t most, const std::string& bound, std::string& text,
                          bool& missing) {
  const OpenedFile file = OpenRegularFile(path);
  missing = file.missing;
  if (file.fd < 0) return file.problem;
  const std::string tooLarge = "is larger than " + std::to_string(most >> 20) + " MiB: " + bound;
  std::string problem;
  if (file.size > most) {
    problem = tooLarge;
  } else {
    text.reserve(static_cast<std::size_t>(file.size));
    // Read to the end whatever the size said: the file may have grown since.
    char block[1 << 16];
    while (true) {
      const ssize_t got = ::read(file.fd, block, sizeof block);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) problem = std::string("cannot be read: ") + std::strerror(errno);
      if (got <= 0) break;
      // Tested before the append, so a file that grows while being read cannot push the text past
      // the limit.
      if (text.size() + static_cast<std::size_t>(got) > most) {
        problem = tooLarge;
        break;
      }
      text.append(block, static_cast<std::size_t>(got));
    }
  }
  ::close(file.fd);
  return problem;
}

}  // namespace vrn::cli
