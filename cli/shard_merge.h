#pragma once
// vrn-measure --merge-shards RESULTS: the shards RESULTS/shard-K.out of one
// sharded run joined into the table one unsharded run writes, byte for byte,
// or refused. N, the inputs and how each shard was made come from the
// companions (RESULTS/shard-K.out.shard), never from the files that happen to
// be there: every shard 1..N must be present, complete, unchanged since it
// was written and made like the others, and each of its records must end
// where its companion's count of the record's lines says.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/shard_companion.h"

namespace vrn::cli {

// A file's bytes, mapped read-only.
class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&&) = delete;

  // Returns an empty string, or the reason the file cannot be mapped.
  std::string Open(const std::string& path);
  std::string_view Bytes() const { return {data_, size_}; }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

// Why a merge is refused: the file at fault and what is wrong with it.
struct Refusal {
  std::string path;
  std::string reason;
};

class ShardMerge {
 public:
  // Reads and checks the shards of `folder`; the first fault found, if any.
  std::optional<Refusal> Load(const std::string& folder);
  // Writes the records of the shards loaded, in input order, with the title
  // line once. False with errno set.
  bool WriteTo(int fd) const;

 private:
  struct Shard {
    ShardCompanion companion;
    MappedFile file;
  };
  std::optional<Refusal> LoadShard(int number, const ShardCompanion& first, const std::string& firstName);
  std::string ShardPath(int number) const;  // FOLDER/shard-K.out

  std::string folder_;
  std::vector<Shard> shards_;
  bool csv_ = false;  // CSV with a title line, else JSON Lines
};

}  // namespace vrn::cli
