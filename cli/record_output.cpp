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
#include <unordered_map>

#include "cli/interruption.h"
#include "run/temporary_files.h"
#include "run/write_all.h"

#include <nlohmann/json.hpp>

namespace vrn::cli {

using run::CommitTemporaryFile;
using run::CreateTemporaryFile;
using run::RemoveTemporaryFile;
using run::WriteAll;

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

// The whole file, from its first byte. False with errno set.
bool ReadWhole(int fd, std::string& text) {
  char block[1 << 16];
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(fd, block, sizeof block, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    text.append(block, static_cast<std::size_t>(got));
    at += got;
  }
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
  // Through a link, the file it points to is written or replaced, in its own folder.
  std::string target = path;
  std::error_code error;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) {
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    if (error) return "cannot follow the link: " + error.message();
    target = resolved.string();
  }
  if (resume) {
    fd_ = ::open(target.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) return reason("cannot be opened");
    ownsFd_ = true;
    // One run at a time adds to the file: two would interleave their records.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0)
      return errno == EWOULDBLOCK ? "is being written by another run of vrn-measure" : reason("cannot be locked");
    // The records there are read back and the file cut to them: a device
    // or a FIFO has no records to give, and /dev/zero never ends.
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return reason("cannot be read");
    if (!S_ISREG(info.st_mode)) return "is not a regular file, which --resume reads back and adds to";
    target_ = target;
    return ReadRecorded();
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
  if (!ReadWhole(fd_, text)) return std::string("cannot be read: ") + std::strerror(errno);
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
  Count(kept);
  if (kept.size() != complete && (::lseek(fd_, 0, SEEK_SET) < 0 || !WriteAll(fd_, kept.data(), kept.size())))
    return std::string("cannot keep its complete records: ") + std::strerror(errno);
  if (::ftruncate(fd_, static_cast<off_t>(kept.size())) != 0 || ::lseek(fd_, 0, SEEK_END) < 0)
    return std::string("cannot be cut to its complete records: ") + std::strerror(errno);
  return std::string();
}

void RecordOutput::Count(std::string_view bytes) {
  size_ += bytes.size();
  // A byte at a time: on the thread that writes every record, only when asked.
  if (checksummed_) checksum_.Add(bytes);
}

bool RecordOutput::Write(const std::string& record) {
  std::lock_guard lock(RecordLock());
  return WriteHeld(record);
}

bool RecordOutput::WriteRecord(const std::function<bool(const Pieces& write)>& writeWith) {
  std::lock_guard lock(RecordLock());
  return writeWith([this](const std::string& piece) { return WriteHeld(piece); });
}

bool RecordOutput::WriteHeld(const std::string& piece) {
  if (WriteAll(fd_, piece.data(), piece.size())) {
    Count(piece);
    return true;
  }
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

std::string RecordOutput::PutInOrder(const std::vector<std::string>& paths, uint64_t& records) {
  std::string text;
  if (!ReadWhole(fd_, text)) return std::string("cannot be read: ") + std::strerror(errno);
  // Every line is a record naming a file: ReadRecorded kept no other.
  std::unordered_map<std::string, std::string_view> recordOf;
  const std::string_view all(text);
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    recordOf.emplace(RecordedPath(text.substr(start, end - start)), all.substr(start, end + 1 - start));
  std::string ordered;
  records = 0;
  for (const std::string& path : paths) {
    if (const auto found = recordOf.find(path); found != recordOf.end()) {
      ordered += found->second;
      ++records;
    }
  }
  size_ = 0;
  checksum_ = Fnv1a();
  Count(ordered);
  if (ordered == text) return std::string();
  return ReplaceFile(target_, ordered);
}

std::string ReplaceFile(const std::string& path, std::string_view text) {
  std::string temporary;
  const int fd = CreateTemporaryFile(std::filesystem::path(path).parent_path().string(), temporary);
  if (fd < 0) return std::string("cannot create a temporary file beside it: ") + std::strerror(errno);
  const bool written = WriteAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
  const int error = errno;
  ::close(fd);
  if (!written) {
    RemoveTemporaryFile(temporary);
    return std::string("cannot be written: ") + std::strerror(error);
  }
  if (CommitTemporaryFile(temporary, path) != 0)
    return std::string("cannot be renamed into place: ") + std::strerror(errno);
  return std::string();
}

}  // namespace vrn::cli
