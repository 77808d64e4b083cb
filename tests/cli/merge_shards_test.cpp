// vrn-measure --merge-shards on a results folder whose files are not what a
// sharded run leaves: each fault is refused at once, exit 1, with the file
// at fault named, and never hangs, aborts or merges out of order.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/shard_companion.h"
#include "tests/cli/run_command.h"
#include "tests/support/bitmap_fixture.h"

namespace vrn::test {
namespace {

namespace fs = std::filesystem;

// The string's bytes go to WriteBytes one for one, so the same helper serves a companion's text
// and the bracket text of the nesting case.
void WriteText(const std::string& path, const std::string& text) {
  WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// The companion of `shard` rewritten with its record_lines changed.
void ChangeRecordLines(const std::string& shard,
                       const std::function<void(std::vector<std::pair<uint64_t, uint64_t>>&)>& change) {
  // When the companion does not parse, ASSERT_TRUE leaves only this helper: the failure is
  // recorded, the file stays as it was and the calling test runs on.
  std::string problem;
  std::optional<cli::ShardCompanion> companion = cli::ParseCompanion(ReadText(shard + ".shard"), problem);
  ASSERT_TRUE(companion) << problem;
  // The list is edited in place inside the parsed companion, so its other fields are written back
  // as they were read and the refusal can only come from the line counts.
  change(companion->multiLineRecords);
  WriteText(shard + ".shard", cli::CompanionText(*companion));
}

TEST(MergeShards, AHostileFolderIsRefusedAtOnceWithTheFileAtFault) {
  TempDir dir;
  // Shard 1 of 2 holds a.bmp (5 leaves: 5 rows), "c\nd.bmp" (5 rows of two
  // lines each) and f.bmp (broken: one row).
  const std::string scans = dir.File("scans");
  fs::create_directories(scans);
  // The first letter's code goes to LeafScene, so the four pictures get different arguments. The
  // name with a line break makes each of its rows take two lines of output.
  for (const char* name : {"a.bmp", "b.bmp", "c\nd.bmp", "e.bmp"})
    WriteBitmap(scans + "/" + name, LeafScene(60, 40, static_cast<unsigned>(name[0])));
  WriteBytes(scans + "/f.bmp", {'B', 'M'});
  const std::string good = dir.File("good");
  fs::create_directories(good);
  // The five names in order are dealt out in turn: a, c and f to shard 1, b and e to shard 2.
  for (const int shard : {1, 2}) {
    const std::string k = std::to_string(shard);
    const CommandResult run = RunMeasure({"--leaves", "--shard", k + "/2", "-o", good + "/shard-" + k + ".out", scans});
    ASSERT_EQ(run.status, shard == 1 ? 1 : 0) << run.err;  // f.bmp fails
  }
  std::string problem;
  const std::optional<cli::ShardCompanion> first = cli::ParseCompanion(ReadText(good + "/shard-1.out.shard"), problem);
  ASSERT_TRUE(first) << problem;
  ASSERT_EQ(first->records, 3u);
  // Each pair is a record's number, counted from 1, and its lines: 5 rows for a.bmp, then 5 rows
  // of two lines. The third record has a single line and is therefore not listed.
  ASSERT_EQ(first->multiLineRecords, (std::vector<std::pair<uint64_t, uint64_t>>{{1, 5}, {2, 10}}));
  // The untouched folder must merge first. Otherwise a refusal below could come from the folder
  // itself and not from the change made to it.
  const CommandResult merged = RunMeasureWithin({"--merge-shards", good}, 60);
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(merged.out, RunMeasure({"--leaves", scans}).out);

  const std::string results = dir.File("results");
  const std::string shard1 = results + "/shard-1.out";
  const std::string shard2 = results + "/shard-2.out";
  using Lines = std::vector<std::pair<uint64_t, uint64_t>>;
  // Added to two counts, this adds 2^64 in all, which wraps to nothing in 64 bits.
  constexpr uint64_t kHalfOfTwoTo64 = uint64_t{1} << 63;
  struct Case {
    const char* name;
    std::function<void()> change;
    std::string path;  // the file the refusal names
    std::string reason;
  };
  // The first three cases all keep the true total of 16 lines: 5 + 10 + 1 as wrapped, 10 + 5 + 1
  // as swapped, 1 + 5 + 10 as shifted, where the unlisted record 1 counts as one line. A check of
  // the total alone would pass them, so the lengths must be compared record by record.
  const Case cases[] = {
      {"record_lines that add up to the lines modulo 2^64",
       [&] {
         ChangeRecordLines(shard1, [&](Lines& lines) {
           lines = {{1, 5 + kHalfOfTwoTo64}, {2, 10 + kHalfOfTwoTo64}};
         });
       },
       shard1, "record 1 is 5 lines long, its companion says " + std::to_string(5 + kHalfOfTwoTo64)},
      {"record_lines swapped", [&] { ChangeRecordLines(shard1, [](Lines& lines) { lines = {{1, 10}, {2, 5}}; }); },
       shard1, "record 1 is 5 lines long, its companion says 10"},
      {"record_lines one record late",
       [&] { ChangeRecordLines(shard1, [](Lines& lines) { lines = {{2, 5}, {3, 10}}; }); }, shard1,
       "record 1 is 5 lines long, its companion says 1"},
      {"a companion that is a folder",
       [&] {
         fs::remove(shard2 + ".shard");
         fs::create_directory(shard2 + ".shard");
       },
       shard2 + ".shard", "is not a regular file"},
      {"a companion that is a FIFO",
       [&] {
         // The name must be free before mkfifo. A plain open of a FIFO for reading waits for a
         // writer, and none comes here.
         fs::remove(shard2 + ".shard");
         ASSERT_EQ(::mkfifo((shard2 + ".shard").c_str(), 0600), 0);
       },
       shard2 + ".shard", "is not a regular file"},
      {"a companion linked to /dev/zero",
       [&] {
         // The link leads to a device that never reaches an end of file, so reading until the end
         // would not finish.
         fs::remove(shard2 + ".shard");
         fs::create_symlink("/dev/zero", shard2 + ".shard");
       },
       shard2 + ".shard", "is not a regular file"},
      {"a companion larger than any is",
       [&] { fs::resize_file(shard2 + ".shard", (uint64_t{64} << 20) + 1); }, shard2 + ".shard",
       "is larger than 64 MiB: no shard's companion is"},
      {"a companion of lists nested 32 million deep",
       [&] {
         // 33554432 opening and as many closing brackets make exactly 64 MiB. That is not larger
         // than the size limit, so the text gets as far as the nesting check.
         const std::size_t depth = std::size_t{32} << 20;
         WriteText(shard2 + ".shard", std::string(depth, '[') + std::string(depth, ']'));
       },
       shard2 + ".shard", "is not a shard's companion: nested deeper than a companion is"},
      {"a shard that is a FIFO",
       [&] {
         fs::remove(shard2);
         ASSERT_EQ(::mkfifo(shard2.c_str(), 0600), 0);
       },
       shard2, "is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a new copy of the good folder, so no change carries over to the next.
    // On the first pass there is nothing to remove, which is no error.
    fs::remove_all(results);
    fs::copy(good, results);
    c.change();
    const CommandResult result = RunMeasureWithin({"--merge-shards", results}, 60);
    EXPECT_EQ(result.status, 1);
    // Empty output shows that the fault is found before any merged row is written, even when it
    // lies in the second shard.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "vrn-measure: " + c.path + ": " + c.reason + "\n");
    // Whatever a companion holds, it is read in far less than 1 GiB.
    EXPECT_LT(result.peakMemoryKb, 1 << 20);
  }
}

}  // namespace
}  // namespace vrn::test
