/*
 * Reads a whole list of paths into memory from a file or standard input, then cuts it at newlines
 * or NUL bytes. The caller's vector is touched only after reading has succeeded, so a failed read
 * leaves it as it was.
 */
#include "cli/input_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vrn::cli {

std::string ReadPathList(const std::string& listPath, bool nullSeparated, std::vector<std::string>& paths) {
  const bool standardInput = listPath == "-";
  const int fd = standardInput ? 0 : ::open(listPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string("cannot be opened: ") + std::strerror(errno);
  std::string text;
  char block[1 << 16];
  std::string problem;
  while (true) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) problem = std::string("cannot be read: ") + std::strerror(errno);
    if (got <= 0) break;
    text.append(block, static_cast<std::size_t>(got));
  }
  if (!standardInput) ::close(fd);
  if (!problem.empty()) return problem;

  const char end = nullSeparated ? '\0' : '\n';
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t stop = text.find(end, start);
    if (stop == std::string::npos) stop = text.size();
    // Two newlines in a row leave an empty entry, which is skipped here; the last entry needs no
    // end mark of its own.
    if (stop > start) paths.push_back(text.substr(start, stop - start));
    start = stop + 1;
  }
  return std::string();
}

}  // namespace vrn::cli
