#include "cli/input_list.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace vrn::cli {

namespace {

// The system's bound on a path, without the NUL that ends it.
constexpr std::size_t kLongestPath = PATH_MAX - 1;
// The most a list may hold: room for 10 million paths of 200 bytes, and an
// end to an endless one, even one of empty entries (/dev/zero with --null).
constexpr uint64_t kLargestList = uint64_t{2} << 30;

// Splits the bytes of a list into its paths as they come.
class PathListSplitter {
 public:
  PathListSplitter(bool nullSeparated, std::vector<std::string>& paths)
      : end_(nullSeparated ? '\0' : '\n'), paths_(paths) {
    separators_.fill(end_);
  }

  // Takes the next bytes of the list. Returns an empty string, or what is wrong with it.
  std::string Take(const char* bytes, std::size_t size);
  // Takes the last entry, when the list does not end with a separator.
  void Finish() {
    if (!entry_.empty()) paths_.push_back(std::move(entry_));
  }

 private:
  std::string Where() const { return (end_ == '\n' ? "line " : "entry ") + std::to_string(number_); }
  // Passes over the separators (empty entries) from `at`, compared a block at
  // a time: /dev/zero read with --null is 2 GiB of them.
  const char* SkipSeparators(const char* at, const char* stop);

  const char end_;
  std::array<char, 256> separators_;
  std::vector<std::string>& paths_;
  std::string entry_;    // the bytes of the entry being read
  uint64_t number_ = 1;  // its place in the list, from 1, empty entries counted
};

std::string PathListSplitter::Take(const char* bytes, std::size_t size) {
  const char* const stop = bytes + size;
  for (const char* at = bytes; at < stop;) {
    const char* found = static_cast<const char*>(std::memchr(at, end_, static_cast<std::size_t>(stop - at)));
    const char* entryEnd = found != nullptr ? found : stop;
    const auto length = static_cast<std::size_t>(entryEnd - at);
    // A list of NUL-ended paths read as lines would name its first path only.
    if (end_ == '\n' && std::memchr(at, '\0', length) != nullptr)
      return Where() + " holds a NUL byte: no path does (a list of NUL-ended paths needs --null)";
    if (entry_.size() + length > kLongestPath)
      return Where() + " is longer than " + std::to_string(kLongestPath) + " bytes: no path is";
    entry_.append(at, length);
    if (found == nullptr) break;
    if (!entry_.empty()) paths_.push_back(std::move(entry_));
    entry_.clear();
    ++number_;
    at = SkipSeparators(found + 1, stop);
  }
  return std::string();
}

const char* PathListSplitter::SkipSeparators(const char* at, const char* stop) {
  while (static_cast<std::size_t>(stop - at) >= separators_.size() &&
         std::memcmp(at, separators_.data(), separators_.size()) == 0) {
    at += separators_.size();
    number_ += separators_.size();
  }
  for (; at < stop && *at == end_; ++at) ++number_;
  return at;
}

}  // namespace

std::string ReadPathList(const std::string& listPath, bool nullSeparated, std::vector<std::string>& paths) {
  const bool standardInput = listPath == "-";
  const int fd = standardInput ? 0 : ::open(listPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string("cannot be opened: ") + std::strerror(errno);
  const std::size_t given = paths.size();
  PathListSplitter splitter(nullSeparated, paths);
  char block[1 << 16];
  uint64_t total = 0;
  std::string problem;
  while (problem.empty()) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) problem = std::string("cannot be read: ") + std::strerror(errno);
    if (got <= 0) break;
    total += static_cast<uint64_t>(got);
    if (total > kLargestList)
      problem = "is larger than " + std::to_string(kLargestList >> 30) + " GiB: no list of paths is";
    else
      problem = splitter.Take(block, static_cast<std::size_t>(got));
  }
  if (!standardInput) ::close(fd);
  if (!problem.empty()) {
    paths.resize(given);
    return problem;
  }
  splitter.Finish();
  return std::string();
}

}  // namespace vrn::cli
