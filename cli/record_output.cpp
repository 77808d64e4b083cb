#include "cli/record_output.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "cli/interruption.h"
#include "cli/write_all.h"

#include <nlohmann/json.hpp>

namespace vrn::cli {

namespace {

bool DecodeBase64(const std::string& text, std::string& out) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=') break;
    const std::size_t digit = kAlphabet.find(c);
    if (digit == std::string::npos) return false;
    bits = (bits << 6) | static_cast<uint32_t>(digit);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return true;
}

}  // namespace

std::string RecordedPath(const std::string& line) {
  // A record begins with its brace: the JSON reader would pass over a byte-order mark.
  if (!line.starts_with('{')) return std::string();
  const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
  if (!record.is_object()) return std::string();
  if (const auto bytes = record.find("path_bytes"); bytes != record.end()) {
    std::string decoded;
    return bytes->is_string() && DecodeBase64(bytes->get<std::string>(), decoded) ? decoded : std::string();
  }
  const auto path = record.find("path");
  return path != record.end() && path->is_string() ? path->get<std::string>() : std::string();
}

RecordOutput::RecordOutput(std::FILE* out) : fd_(::fileno(out)) { std::fflush(out); }

RecordOutput::~RecordOutput() {
  if (!temporary_.empty()) RemoveTemporaryFile(temporary_);
  if (ownsFd_) ::close(fd_);
}

std::string RecordOutput::OpenFile(const std::string& path, bool resume) {
  const auto reason = [](const char* what) { return std::string(what) + ": " + std::strerror(errno); };
  if (resume) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) return reason("cannot be opened");
    ownsFd_ = true;
    // One run at a time adds to the file: two would interleave their records.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0)
      return errno == EWOULDBLOCK ? "is being written by another run of vrn-measure" : reason("cannot be locked");
    return ReadRecorded();
  }
  // Through a link, the file it points to is replaced, in its own folder.
  std::string target = path;
  std::error_code error;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) {
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    if (error) return "cannot follow the link: " + error.message();
    target = resolved.string();
  }
  // A FIFO, a device or a terminal is written to as it is: replacing it
  // would take it away from whoever reads it.
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    fd_ = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) return reason("cannot be opened");
    ownsFd_ = true;
    return std::string();
  }
  const std::string folder = std::filesystem::path(target).parent_path().string();
  fd_ = CreateTemporaryFile(folder, temporary_);
  if (fd_ < 0) return reason("cannot create a temporary file beside it");
  ownsFd_ = true;
  target_ = target;
  return std::string();
}

// Keeps the complete lines of the file, drops a last line cut short, and
// leaves the file positioned at its end for the new records.
std::string RecordOutput::ReadRecorded() {
  std::string text;
  char block[1 << 16];
  while (true) {
    const ssize_t got = ::read(fd_, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::string("cannot be read: ") + std::strerror(errno);
    if (got == 0) break;
    text.append(block, static_cast<std::size_t>(got));
  }
  const std::size_t complete = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
  // A last line cut short is the start of a record a killed run was
  // writing; anything else is not this command's file, and stays as it is.
  const std::string cut = text.substr(complete);
  const std::string recordStart = "{\"path\":";
  if (!cut.empty() && cut.compare(0, recordStart.size(), recordStart, 0, std::min(cut.size(), recordStart.size())) != 0)
    return "line " + std::to_string(std::count(text.begin(), text.end(), '\n') + 1) +
           " is not a JSON record of vrn-measure";
  // Records are the lines that are one JSON object naming a file. The first
  // line must be one, or the file is not this command's; a later line that
  // is not (two runs' records run together, a line mended by hand) is
  // dropped, and its file measured again.
  std::string kept;
  std::size_t start = 0;
  int lineNumber = 0;
  while (start < complete) {
    const std::size_t end = text.find('\n', start);
    ++lineNumber;
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const std::string recorded = RecordedPath(line);
    if (recorded.empty()) {
      if (lineNumber == 1) return "line 1 is not a JSON record of vrn-measure";
      continue;
    }
    recorded_.insert(recorded);
    kept += line + '\n';
  }
  if (kept.size() != complete && (::lseek(fd_, 0, SEEK_SET) < 0 || !WriteAll(fd_, kept.data(), kept.size())))
    return std::string("cannot keep its complete records: ") + std::strerror(errno);
  if (::ftruncate(fd_, static_cast<off_t>(kept.size())) != 0 || ::lseek(fd_, 0, SEEK_END) < 0)
    return std::string("cannot be cut to its complete records: ") + std::strerror(errno);
  return std::string();
}

bool RecordOutput::Write(const std::string& record) {
  std::lock_guard lock(RecordLock());
  if (WriteAll(fd_, record.data(), record.size())) return true;
  if (errno == EPIPE) EndByBrokenPipe();
  return false;
}

bool RecordOutput::Finish() {
  if (ownsFd_ && ::fsync(fd_) != 0 && errno != EINVAL) return false;
  if (temporary_.empty()) return true;
  std::lock_guard lock(RecordLock());
  const std::string temporary = std::move(temporary_);
  temporary_.clear();
  return CommitTemporaryFile(temporary, target_) == 0;
}

}  // namespace vrn::cli
