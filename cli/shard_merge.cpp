#include "cli/shard_merge.h"

#include "cli/small_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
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
  // So "shard-12.out.shard" gives 12 with `companion` set, "shard-012.out" gives -1, and
  // "shard-7.tmp" gives 0 and is passed over by Load.
  if (!name.starts_with("shard-")) return 0;
  name.remove_prefix(6);
  companion = name.ends_with(".out.shard");
  // Takes off only ".shard", so that the ".out" test below serves both kinds of name.
  if (companion) name.remove_suffix(6);
  if (!name.ends_with(".out")) return 0;
  name.remove_suffix(4);
  // At most ten digits cannot overflow the 64-bit sum below, and the largest number accepted,
  // 1073741824, has ten.
  if (name.empty() || name.size() > 10 || name[0] == '0') return -1;
  uint64_t number = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') return -1;
    number = number * 10 + static_cast<uint64_t>(c - '0');
  }
  return number <= (1u << 30) ? static_cast<int>(number) : -1;
}

// The records of a shard's file, one after another. A JSON Lines record is
// one line. A CSV row ends at a line feed outside quotes (a quoted name may
// hold line feeds), and a CSV record is one file's row, or with --leaves the
// rows of its leaves, numbered from 1 in the leaf column: each row whose leaf
// is 1 or empty (a file without leaves, or one that failed) starts a record.
class RecordReader {
 public:
  // `csv`: the bytes begin with the table's title line.
  RecordReader(std::string_view bytes, bool csv);
  // The title line with its line feed; empty when there is none.
  std::string_view Title() const { return title_; }
  // Takes the next record, with its line feeds, and counts its lines. False
  // when no record is left, or when the bytes end inside one (Cut).
  bool Next(std::string_view& record, uint64_t& lines);
  bool Cut() const { return cut_; }

 private:
  struct Row {
    std::size_t end = 0;  // past its last line feed
    uint64_t lines = 0;
    bool startsRecord = true;
  };
  // The row that begins at `at`: none at the end of the bytes, or when they end inside it (Cut).
  std::optional<Row> RowAt(std::size_t at);

  std::string_view bytes_;
  bool csv_;
  std::string_view title_;
  std::size_t leafField_ = std::string_view::npos;  // the leaf column's place in a CSV row
  std::size_t at_ = 0;                              // where the row ahead begins
  std::optional<Row> ahead_;
  bool cut_ = false;
};

RecordReader::RecordReader(std::string_view bytes, bool csv) : bytes_(bytes), csv_(csv) {
  if (csv) {
    const std::size_t end = bytes.find('\n');
    if (end == std::string_view::npos) {
      at_ = bytes.size();
      cut_ = !bytes.empty();
      return;
    }
    title_ = bytes.substr(0, end + 1);
    // The leaf column's place among the title's names.
    std::size_t field = 0;
    for (std::size_t start = 0; start <= end; ++field) {
      const std::size_t stop = std::min(bytes.find(',', start), end);
      if (bytes.substr(start, stop - start) == "leaf") leafField_ = field;
      start = stop + 1;
    }
    at_ = end + 1;
  }
  ahead_ = RowAt(at_);
}

std::optional<RecordReader::Row> RecordReader::RowAt(std::size_t at) {
  if (at == bytes_.size()) return std::nullopt;
  Row row;
  if (!csv_) {
    const std::size_t end = bytes_.find('\n', at);
    if (end == std::string_view::npos) {
      cut_ = true;
      return std::nullopt;
    }
    row.end = end + 1;
    row.lines = 1;
    return row;
  }
  bool quoted = false;
  std::size_t field = 0;
  std::size_t fieldStart = at;
  for (std::size_t i = at; i < bytes_.size(); ++i) {
    const char c = bytes_[i];
    if (c == '"') quoted = !quoted;
    if (c == '\n') ++row.lines;
    if (quoted || (c != ',' && c != '\n')) continue;
    if (field++ == leafField_) {
      const std::string_view leaf = bytes_.substr(fieldStart, i - fieldStart);
      row.startsRecord = leaf.empty() || leaf == "1";
    }
    fieldStart = i + 1;
    if (c == '\n') {
      row.end = i + 1;
      return row;
    }
  }
  cut_ = true;
  return std::nullopt;
}

bool RecordReader::Next(std::string_view& record, uint64_t& lines) {
  if (!ahead_) return false;
  const std::size_t begin = at_;
  lines = 0;
  do {
    lines += ahead_->lines;
    at_ = ahead_->end;
    ahead_ = RowAt(at_);
  } while (ahead_ && !ahead_->startsRecord);
  if (cut_) return false;
  record = bytes_.substr(begin, at_ - begin);
  return true;
}

std::string LinesText(uint64_t lines) { return std::to_string(lines) + (lines == 1 ? " line" : " lines"); }

// The records shard K of N holds of `inputs`: inputs K, K + N, ...
uint64_t RecordsOfShard(uint64_t inputs, int shard, int shards) {
  const auto k = static_cast<uint64_t>(shard);
  // Ten inputs over three shards give 4, 3 and 3 records: (10 - 1) / 3 + 1 = 4, (10 - 2) / 3 + 1 =
  // 3, (10 - 3) / 3 + 1 = 3. The comparison keeps the unsigned subtraction from wrapping when
  // there are fewer inputs than shards.
  return k <= inputs ? (inputs - k) / static_cast<uint64_t>(shards) + 1 : 0;
}

// A companion is one JSON line of a few hundred bytes and a pair of numbers
// for each record of more than one line.
constexpr uint64_t kLargestCompanion = uint64_t{64} << 20;

// The companion of the shard at `path`.
std::optional<Refusal> ReadCompanion(const std::string& path, ShardCompanion& companion) {
  const std::string companionPath = CompanionPath(path);
  std::string text;
  bool missing = false;
  const std::string unread = ReadSmallFile(companionPath, kLargestCompanion, "no shard's companion is", text, missing);
  if (missing)
    return Refusal{path, "has no companion " + fs::path(companionPath).filename().string() +
                             ": its run did not finish, or was not made with --shard K/N and --output"};
  if (!unread.empty()) return Refusal{companionPath, unread};
  std::string problem;
  std::optional<ShardCompanion> parsed = ParseCompanion(text, problem);
  if (!parsed) return Refusal{companionPath, "is not a shard's companion: " + problem};
  companion = std::move(*parsed);
  return std::nullopt;
}

}  // namespace

MappedFile::~MappedFile() {
  // An empty or unopened file has no mapping, and data_ is null.
  if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);
}

// The source is left empty so that its destructor does not unmap the pages the new object now
// owns. Shards are moved into the vector and again when it grows; the mapped address stays the
// same.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

std::string MappedFile::Open(const std::string& path) {
  const OpenedFile file = OpenRegularFile(path);
  if (file.missing) return "is missing: its task failed or has not finished";
  if (file.fd < 0) return file.problem;
  std::string problem;
  if (file.size > 0) {
    void* data = ::mmap(nullptr, static_cast<std::size_t>(file.size), PROT_READ, MAP_PRIVATE, file.fd, 0);
    if (data == MAP_FAILED) {
      problem = std::string("cannot be read: ") + std::strerror(errno);
    } else {
      data_ = static_cast<const char*>(data);
      size_ = static_cast<std::size_t>(file.size);
    }
  }
  ::close(file.fd);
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
  csv_ = first.format == "csv";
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
  // Each record ends where its companion's count of its lines says.
  RecordReader reader(bytes, csv_);
  if (csv_ && reader.Title().empty()) return refuse("has no title line");
  const auto& multi = companion.multiLineRecords;
  std::size_t nextMulti = 0;
  uint64_t taken = 0;
  std::string_view record;
  for (uint64_t lines = 0; reader.Next(record, lines);) {
    if (++taken > companion.records)
      return refuse("holds more than the " + std::to_string(companion.records) + " records its companion counts");
    uint64_t counted = 1;
    if (nextMulti < multi.size() && multi[nextMulti].first == taken) counted = multi[nextMulti++].second;
    if (lines != counted)
      return refuse("record " + std::to_string(taken) + " is " + LinesText(lines) + " long, its companion says " +
                    std::to_string(counted));
  }
  if (reader.Cut()) return refuse("ends inside a record: its last line has no line feed");
  if (taken != companion.records)
    return refuse("holds " + std::to_string(taken) + " records, its companion counts " +
                  std::to_string(companion.records));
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
  std::vector<RecordReader> readers;
  for (const Shard& shard : shards_) readers.emplace_back(shard.file.Bytes(), csv_);
  if (!readers.empty()) buffer += readers.front().Title();
  const uint64_t rows = shards_.empty() ? 0 : shards_.front().companion.records;
  std::string_view record;
  uint64_t lines = 0;
  for (uint64_t row = 1; row <= rows; ++row) {
    // A shard holds as many records as the one before it, or one fewer.
    for (std::size_t k = 0; k < shards_.size() && readers[k].Next(record, lines); ++k) {
      buffer += record;
      if (buffer.size() >= kBlock && !flush()) return false;
    }
  }
  return flush();
}

}  // namespace vrn::cli
