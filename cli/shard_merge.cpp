#include "cli/shard_merge.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <utility>

#include "cli/fnv1a.h"
#include "run/write_all.h"

namespace vrn::cli {

using run::WriteAll;

namespace fs = std::filesystem;

namespace {

// K of a shard's name, "shard-K.out", or of its companion's, "shard-K.out.shard"
// (`companion` set); 0 for a name of neither; -1 for such a name whose K is
// not a number from 1 written without leading zeros.
int ShardNumberOf(std::string_view name, bool& companion) {
  if (!name.starts_with("shard-")) return 0;
  name.remove_prefix(6);
  companion = name.ends_with(".out.shard");
  if (companion) name.remove_suffix(6);
  if (!name.ends_with(".out")) return 0;
  name.remove_suffix(4);
  if (name.empty() || name.size() > 10 || name[0] == '0') return -1;
  uint64_t number = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') return -1;
    number = number * 10 + static_cast<uint64_t>(c - '0');
  }
  return number <= (1u << 30) ? static_cast<int>(number) : -1;
}

// The first `lines` lines of `rest`, each with its line feed, taken off it.
std::string_view TakeLines(std::string_view& rest, uint64_t lines) {
  std::size_t end = 0;
  for (uint64_t i = 0; i < lines; ++i) end = rest.find('\n', end) + 1;
  const std::string_view taken = rest.substr(0, end);
  rest.remove_prefix(end);
  return taken;
}

// The records shard K of N holds of `inputs`: inputs K, K + N, ...
uint64_t RecordsOfShard(uint64_t inputs, int shard, int shards) {
  const auto k = static_cast<uint64_t>(shard);
  return k <= inputs ? (inputs - k) / static_cast<uint64_t>(shards) + 1 : 0;
}

// The companion of the shard at `path`.
std::optional<Refusal> ReadCompanion(const std::string& path, ShardCompanion& companion) {
  const std::string companionPath = CompanionPath(path);
  struct stat info {};
  if (::stat(companionPath.c_str(), &info) != 0 && errno == ENOENT)
    return Refusal{path, "has no companion " + fs::path(companionPath).filename().string() +
                             ": its run did not finish, or was not made with --shard K/N and --output"};
  std::ifstream in(companionPath, std::ios::binary);
  if (!in) return Refusal{companionPath, "cannot be read"};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string problem;
  std::optional<ShardCompanion> parsed = ParseCompanion(text, problem);
  if (!parsed) return Refusal{companionPath, "is not a shard's companion: " + problem};
  companion = std::move(*parsed);
  return std::nullopt;
}

}  // namespace

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

std::string MappedFile::Open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return "is missing: its task failed or has not finished";
    return std::string("cannot be opened: ") + std::strerror(errno);
  }
  std::string problem;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    problem = std::string("cannot be read: ") + std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    problem = "is not a regular file";
  } else if (info.st_size > 0) {
    void* data = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) {
      problem = std::string("cannot be read: ") + std::strerror(errno);
    } else {
      data_ = static_cast<const char*>(data);
      size_ = static_cast<std::size_t>(info.st_size);
    }
  }
  ::close(fd);
  return problem;
}

std::optional<Refusal> ShardMerge::Load(const std::string& folder) {
  folder_ = folder;
  std::set<int> found;  // the numbers of the shards and companions there
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    bool companion = false;
    const int number = ShardNumberOf(entries->path().filename().string(), companion);
    if (number < 0)
      return Refusal{entries->path().string(), "is named like a shard, but not shard-K.out with K from 1"};
    if (number > 0) found.insert(number);
  }
  if (error) return Refusal{folder, "cannot be read: " + error.message()};
  if (found.empty()) return Refusal{folder, "holds no shard-K.out"};

  // N and how the shards were made, from the companion of the first shard found.
  const std::string firstPath = ShardPath(*found.begin());
  const std::string firstName = fs::path(firstPath).filename().string();
  ShardCompanion first;
  if (std::optional<Refusal> refusal = ReadCompanion(firstPath, first)) return refusal;
  if (first.format == "history")
    return Refusal{firstPath,
                   "the history format numbers its rows per run and leaves failed files out: "
                   "measure with --format json or csv"};
  if (first.format != "csv" && first.format != "json")
    return Refusal{firstPath, "its format '" + first.format + "' cannot be merged"};
  titleLines_ = first.format == "csv" ? 1 : 0;
  if (*found.rbegin() > first.shards)
    return Refusal{ShardPath(*found.rbegin()), "is beyond the " + std::to_string(first.shards) + " shards " +
                                                   firstName + " was made with: left from an earlier run?"};
  for (int k = 1; k <= first.shards; ++k)
    if (std::optional<Refusal> refusal = LoadShard(k, first, firstName)) return refusal;
  return std::nullopt;
}

std::optional<Refusal> ShardMerge::LoadShard(int number, const ShardCompanion& first, const std::string& firstName) {
  const std::string name = ShardPath(number);
  const auto refuse = [&](const std::string& reason) { return Refusal{name, reason}; };
  MappedFile file;
  if (std::string problem = file.Open(name); !problem.empty()) return refuse(problem);
  ShardCompanion companion;
  if (std::optional<Refusal> refusal = ReadCompanion(name, companion)) return refusal;

  // Made like the first shard.
  const std::string of = "shard " + std::to_string(number);
  if (companion.shard != number)
    return refuse("its companion is that of shard " + std::to_string(companion.shard) + ": copied or renamed?");
  if (companion.shards != first.shards)
    return refuse("was made as " + of + " of " + std::to_string(companion.shards) + ", " + firstName + " as one of " +
                  std::to_string(first.shards));
  if (companion.inputs != first.inputs || companion.inputDigest != first.inputDigest)
    return refuse("was made from another list of inputs (" + std::to_string(companion.inputs) + " inputs) than " +
                  firstName + " (" + std::to_string(first.inputs) + ")");
  if (companion.version != first.version)
    return refuse("was made by vrn-measure " + companion.version + ", " + firstName + " by " + first.version);
  if (companion.format != first.format)
    return refuse("was made with --format " + companion.format + ", " + firstName + " with --format " + first.format);
  if (companion.options != first.options)
    return refuse("was made with the options '" + companion.options + "', " + firstName + " with '" + first.options +
                  "'");
  const uint64_t records = RecordsOfShard(companion.inputs, number, companion.shards);
  if (companion.records != records)
    return refuse("holds " + std::to_string(companion.records) + " records, where " + of + " of " +
                  std::to_string(companion.shards) + " over " + std::to_string(companion.inputs) + " inputs has " +
                  std::to_string(records));

  // As written.
  const std::string_view bytes = file.Bytes();
  if (bytes.size() != companion.bytes)
    return refuse("holds " + std::to_string(bytes.size()) + " bytes, " + std::to_string(companion.bytes) +
                  " when it was written: changed since");
  Fnv1a checksum;
  checksum.Add(bytes);
  if (checksum.Hex() != companion.checksum)
    return refuse("its bytes are not the ones written (another checksum): changed since");
  uint64_t lines = titleLines_ + companion.records;
  for (const auto& [record, recordLines] : companion.multiLineRecords) lines += recordLines - 1;
  if (static_cast<uint64_t>(std::count(bytes.begin(), bytes.end(), '\n')) != lines ||
      (!bytes.empty() && bytes.back() != '\n'))
    return refuse("does not hold the " + std::to_string(lines) + " lines its companion counts");
  shards_.push_back({std::move(companion), std::move(file)});
  return std::nullopt;
}

std::string ShardMerge::ShardPath(int number) const {
  return (fs::path(folder_) / ("shard-" + std::to_string(number) + ".out")).string();
}

bool ShardMerge::WriteTo(int fd) const {
  constexpr std::size_t kBlock = 1 << 20;
  std::string buffer;
  const auto flush = [&] {
    const bool written = WriteAll(fd, buffer.data(), buffer.size());
    buffer.clear();
    return written;
  };
  struct Cursor {
    std::string_view rest;       // the records not yet taken
    std::size_t nextMulti = 0;   // the next record of more than one line
  };
  std::vector<Cursor> cursors;
  for (const Shard& shard : shards_) {
    cursors.push_back({shard.file.Bytes()});
    const std::string_view title = TakeLines(cursors.back().rest, static_cast<uint64_t>(titleLines_));
    if (cursors.size() == 1) buffer += title;
  }
  const uint64_t rows = shards_.empty() ? 0 : shards_.front().companion.records;
  for (uint64_t row = 1; row <= rows; ++row) {
    for (std::size_t k = 0; k < shards_.size(); ++k) {
      const ShardCompanion& companion = shards_[k].companion;
      // A shard holds as many records as the one before it, or one fewer.
      if (row > companion.records) break;
      Cursor& cursor = cursors[k];
      const auto& multi = companion.multiLineRecords;
      uint64_t lines = 1;
      if (cursor.nextMulti < multi.size() && multi[cursor.nextMulti].first == row)
        lines = multi[cursor.nextMulti++].second;
      buffer += TakeLines(cursor.rest, lines);
      if (buffer.size() >= kBlock && !flush()) return false;
    }
  }
  return flush();
}

}  // namespace vrn::cli
