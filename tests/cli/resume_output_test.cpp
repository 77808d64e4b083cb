// --resume on an output that is not a regular file: it reads the records
// there back and cuts the file to them, which a device or a FIFO cannot give.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/run_command.h"
#include "tests/support/bitmap_fixture.h"

namespace vrn::test {
namespace {

TEST(Resume, AnOutputThatIsNotARegularFileIsRefusedBeforeAnythingIsRead) {
  TempDir dir;
  const std::string scan = WriteBitmap(dir.File("a.bmp"), LeafScene(20, 20)).string();
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& output : {std::string("/dev/zero"), fifo}) {
    SCOPED_TRACE(output);
    const CommandResult result = RunMeasureWithin({"--format", "json", "--resume", "-o", output, scan}, 60);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "vrn-measure: " + output + ": is not a regular file, which --resume reads back and adds to\n");
  }
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n') + 1); }

// A table begun with some options takes no records made with others: its
// companion TABLE.options (or a finished shard's TABLE.shard) names them.
TEST(Resume, RecordsMadeWithOtherOptionsAreNotAddedTo) {
  TempDir dir;
  std::vector<std::string> scans;
  for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
    scans.push_back(WriteBitmap(dir.File(name), LeafScene(24, 16, static_cast<unsigned>(scans.size() + 1))).string());
  struct Case {
    const char* name;
    std::vector<std::string> begun, resumed;  // the options of the first run and of the resumed one
    std::string refusal;                      // empty: resumed
  };
  const std::string made = "--channel blue --method intermean --dpi 100";
  const std::vector<Case> cases = {
      {"another channel", {"--channel", "red"}, {}, "--channel red --method intermean --dpi 100"},
      {"a least area", {"--min-area", "1"}, {}, made + " --min-area 1"},
      {"edge leaves dropped", {"--exclude-edge"}, {}, made + " --exclude-edge"},
      {"the same options, other jobs", {"--jobs", "1"}, {"--jobs", "3"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string table = dir.File(std::string(c.name) + ".jsonl");
    const auto run = [&](std::vector<std::string> options) {
      options.insert(options.begin(), {"--format", "json", "--resume", "-o", table});
      options.insert(options.end(), scans.begin(), scans.end());
      return RunMeasure(options);
    };
    ASSERT_EQ(run(c.begun).status, 0);
    const std::string whole = ReadText(table);
    // A killed run's first record.
    const std::string cut = FirstLine(whole);
    WriteBytes(table, std::vector<uint8_t>(cut.begin(), cut.end()));
    const CommandResult resumed = run(c.resumed);
    if (c.refusal.empty()) {
      EXPECT_EQ(resumed.status, 0) << resumed.err;
      EXPECT_EQ(ReadText(table), whole);
      continue;
    }
    EXPECT_EQ(resumed.status, 2);
    EXPECT_EQ(resumed.err, "vrn-measure: " + table + ": its records were made with other options (" + c.refusal +
                               "), not with this run's (" + made + ")\n");
    EXPECT_EQ(ReadText(table), cut);
  }

  // A table whose records no companion accounts for is not added to.
  const std::string bare = dir.File("bare.jsonl");
  ASSERT_EQ(RunMeasure({"--format", "json", "-o", bare, scans[0]}).status, 0);
  std::filesystem::remove(bare + ".options");
  const CommandResult unknown = RunMeasure({"--format", "json", "--resume", "-o", bare, scans[0], scans[1]});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err, "vrn-measure: " + bare + ": holds records, but no " + bare +
                             ".options says which options made them: resume only a table that a run with --resume "
                             "began\n");

  // A finished shard resumed with another channel: its companion names the first.
  std::filesystem::create_directories(dir.File("results"));
  const std::string shard = dir.File("results/shard-1.out");
  const std::vector<std::string> sharded = {"--format", "json", "--shard", "1/2", "-o", shard, scans[0], scans[1], scans[2]};
  std::vector<std::string> red = sharded;
  red.insert(red.begin(), {"--channel", "red"});
  ASSERT_EQ(RunMeasure(red).status, 0);
  std::filesystem::remove(shard + ".options");
  std::vector<std::string> blue = sharded;
  blue.push_back("--resume");
  const CommandResult mixed = RunMeasure(blue);
  EXPECT_EQ(mixed.status, 2);
  EXPECT_NE(mixed.err.find("its records were made with other options (--channel red"), std::string::npos)
      << mixed.err;
  EXPECT_TRUE(std::filesystem::exists(shard + ".shard"));
}

}  // namespace
}  // namespace vrn::test
