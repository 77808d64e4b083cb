// vrn-measure's command line for large batches: file lists, shards, the
// output file, the memory budget, and options as GNU tools read them.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/fnv1a.h"
#include "cli/interruption.h"
#include "run/temporary_files.h"
#include "cli/record_output.h"
#include "cli/shard_companion.h"
#include "tests/cli/run_command.h"
#include "tests/support/bitmap_fixture.h"

namespace vrn::test {
namespace {

namespace fs = std::filesystem;

// The text is copied by its length and not up to the first NUL, so a list whose names end in NUL
// bytes reaches the file whole. A file that is already there is replaced, which the tests use to
// cut a table short.
void WriteText(const std::string& path, const std::string& text) {
  WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Ten scans of different sizes in `folder`, one of them broken.
std::vector<std::string> TenScans(const std::string& folder) {
  // Parent folders are made too, and a folder that already exists is no error, so a caller need
  // not prepare anything.
  fs::create_directories(folder);
  std::vector<std::string> paths;
  // Single digits keep the order of the names the same as the order of the numbers, so a run given
  // the folder and a run given the returned paths list the scans alike.
  for (int i = 0; i < 10; ++i) {
    const std::string path = folder + "/scan" + std::to_string(i) + ".bmp";
    // The sizes run from 30 x 20 for scan0 to 93 x 47 for scan9, no two alike, so a record that
    // landed in another scan's place would show in a comparison.
    WriteBitmap(path, LeafScene(30 + 7 * i, 20 + 3 * i, static_cast<unsigned>(i)));
    paths.push_back(path);
  }
  // scan6 keeps just the two letters a bitmap starts with and has no header to read. It is input 7
  // counted from 1, so a run that measures it ends with status 1 while the other nine files still
  // give their records. Tests below rely on which shard it falls in.
  WriteBytes(paths[6], {'B', 'M'});
  return paths;
}

// One run with the paths as arguments is the reference; the same paths then come from a list file,
// from standard input and from a NUL-ended list, and the output must match byte for byte, as must
// the messages for the plain list file.
TEST(FilesFrom, ListsOneALineOrNulEndedGiveWhatThePathsGive) {
  TempDir dir;
  const std::vector<std::string> scans = TenScans(dir.File("scans"));
  // A name with a newline can only come through a NUL-ended list.
  const std::string odd = dir.File("two\nlines.bmp");
  WriteBitmap(odd, LeafScene(25, 25, 3));

  std::vector<std::string> args{"--format", "json"};
  args.insert(args.end(), scans.begin(), scans.end());
  const CommandResult given = RunMeasure(args);
  std::string lines, nulEnded;
  for (const std::string& scan : scans) {
    lines += scan + "\n\n";  // empty lines are skipped
    // The NUL is added as a character. Written as a string literal it would add nothing, since a
    // literal is read up to its first NUL, and the names would run together.
    nulEnded += scan + '\0';
  }
  WriteText(dir.File("list"), lines);
  // The odd name goes last, so the first ten records can be compared with the reference run as one
  // prefix.
  WriteText(dir.File("list0"), nulEnded + odd + '\0');

  const CommandResult fromFile = RunMeasure({"--format", "json", "--files-from", dir.File("list")});
  // Status 1 comes from scan6 alone; the broken file neither stops the run nor loses the records
  // after it.
  EXPECT_EQ(fromFile.status, 1);
  EXPECT_EQ(fromFile.out, given.out);
  EXPECT_EQ(fromFile.err, given.err);
  // Here the list is the command's standard input, named by \"-\" in place of a file.
  const CommandResult fromInput = RunMeasure({"--format", "json", "--files-from", "-"}, dir.File("list"));
  EXPECT_EQ(fromInput.out, given.out);
  const CommandResult nul = RunMeasure({"--format", "json", "--null", "--files-from", dir.File("list0")});
  const std::vector<std::string> nulLines = Lines(nul.out);
  // Ten scans and the odd file make eleven lines. The count holds because JSON writes the newline
  // in the name as a backslash and an n; a raw newline would split that record in two. The lines
  // are indexed below, so a wrong count must end the test here.
  ASSERT_EQ(nulLines.size(), 11u);
  EXPECT_EQ(nul.out.substr(0, given.out.size()), given.out);
  EXPECT_NE(nulLines[10].find("two\\nlines.bmp\",\"ok\":true"), std::string::npos) << nulLines[10];

  // PATH arguments come first, then the list's paths.
  const CommandResult both = RunMeasure({"--format", "json", "--files-from", dir.File("list"), odd});
  // The first line is the record of the odd file, though its path stands after --files-from on the
  // command line. Cutting that line and its newline, hence the + 1, must leave exactly the
  // reference output.
  EXPECT_EQ(both.out.substr(Lines(both.out)[0].size() + 1), given.out);

  const CommandResult missing = RunMeasure({"--files-from", dir.File("nothing")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "vrn-measure: " + dir.File("nothing") + ": cannot be opened: No such file or directory\n");
}

TEST(Shard, NRunsCoverEveryInputOnceAndInterleavedGiveTheWholeRun) {
  TempDir dir;
  TenScans(dir.File("scans"));
  const CommandResult whole = RunMeasure({"--format", "json", dir.File("scans")});
  const std::vector<std::string> wholeLines = Lines(whole.out);
  ASSERT_EQ(wholeLines.size(), 10u);
  // Ten inputs are split evenly by 1 and 10 and unevenly by 3 (4, 3, 3) and 4 (3, 3, 2, 2). With
  // 12 shards the last two get no input and must give no lines, not an error record.
  for (const int n : {1, 3, 4, 10, 12}) {
    SCOPED_TRACE("N = " + std::to_string(n));
    std::vector<std::vector<std::string>> shards;
    for (int k = 1; k <= n; ++k) {
      const CommandResult shard =
          RunMeasure({"--format", "json", "--shard", std::to_string(k) + "/" + std::to_string(n), dir.File("scans")});
      shards.push_back(Lines(shard.out));
    }
    // Input p (from 1) is in shard ((p - 1) mod N) + 1, at place (p - 1) / N.
    std::size_t total = 0;
    for (std::size_t p = 1; p <= wholeLines.size(); ++p) {
      // With N = 4, input 7 is looked up in shards[6 % 4], index 2 and so shard 3, at place 6 / 4
      // = 1, its second line.
      const auto& shard = shards[(p - 1) % n];
      // A shard that came out too short must stop the test here, before the next line reads past
      // its end.
      ASSERT_LT((p - 1) / n, shard.size());
      EXPECT_EQ(shard[(p - 1) / n], wholeLines[p - 1]);
    }
    // The loop above proves that each input is where it belongs, but it would not notice surplus
    // lines at the end of a shard. The sum of the sizes rules those out.
    for (const auto& shard : shards) total += shard.size();
    EXPECT_EQ(total, wholeLines.size());
  }
  // These are K below 1, K above N, N of zero, no slash, no numbers, a character after the number
  // and a sign. Each must be refused before anything is measured, hence the empty output.
  for (const char* bad : {"0/3", "4/3", "1/0", "3", "a/b", "1/3x", "-1/3"}) {
    SCOPED_TRACE(bad);
    const CommandResult result = RunMeasure({"--shard", bad, dir.File("scans")});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
  }
}

// The letters of the files a JSON Lines output names, in its order: "ac"
// for the records of a.bmp and c.bmp.
std::string RecordedLetters(const std::vector<std::string>& lines) {
  std::string letters;
  // The stem drops folder and extension, so a record of /some/folder/a.bmp adds \"a\". The result
  // is one letter a record only because the tests that use it name their files by single letters.
  for (const std::string& line : lines) letters += fs::path(cli::RecordedPath(line)).stem().string();
  return letters;
}

// Each shard's run was killed after some of its records; resumed, a shard
// skips what its own file holds but still takes the inputs at positions
// K, K + N, ... of the whole list, not of the inputs left after the skip,
// and ends with its records in input order, ready to be merged.
TEST(Shard, ResumedShardsMeasureEveryInputOnceAndTogetherGiveTheWholeRun) {
  struct Case {
    std::string name;
    int inputs;                         // a.bmp, b.bmp, ... given in this order
    int count;                          // N of --shard K/N
    std::vector<std::string> recorded;  // for each shard, the records its killed run left
  };
  // In the first case shard 1 owns a and c and holds a. If it counted positions in what is left,
  // b, c, d, it would take b and d: c would never be measured, and b and d would also be measured
  // by shard 2. Counted in the whole list, it takes c. The second case loses c from between a and
  // e, so the new record has to go into the middle of the file and not to its end.
  const std::vector<Case> cases = {
      {"two shards, the first stopped after a", 4, 2, {"a", ""}},
      {"two shards, the first's middle record lost", 5, 2, {"ae", "b"}},
      {"one shard", 3, 1, {"ab"}},
      {"three shards of five, one done and one not started", 5, 3, {"a", "be", ""}},
      {"three shards of seven, the middle one not started", 7, 3, {"ad", "", "c"}},
      {"two shards, both done", 4, 2, {"ac", "bd"}},
      {"more shards than inputs", 2, 3, {"a", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The loops below index recorded by shard number, so a case with too few entries must stop
    // here.
    ASSERT_EQ(c.recorded.size(), static_cast<std::size_t>(c.count));
    TempDir dir;
    std::vector<std::string> inputs;
    for (int i = 0; i < c.inputs; ++i) {
      // One letter a file is what lets a case name its records as a string such as \"ae\" and look
      // a file up by a character search. It limits a case to 26 inputs.
      const std::string name = std::string(1, static_cast<char>('a' + i)) + ".bmp";
      inputs.push_back(WriteBitmap(dir.File(name), LeafScene(12 + i, 8, static_cast<unsigned>(i + 1))).string());
    }
    // The inputs follow the options in the same order in each run. Shard positions are counted in
    // that order, so a run given them otherwise would own other files.
    const auto run = [&](std::vector<std::string> args) {
      args.insert(args.end(), inputs.begin(), inputs.end());
      return RunMeasure(args);
    };
    const CommandResult whole = run({"--format", "json"});
    // No input is broken in this test, so the whole run and each shard must end with status 0.
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::vector<std::string> wholeLines = Lines(whole.out);
    ASSERT_EQ(wholeLines.size(), inputs.size());

    // The merge at the end is given just the folder and looks for files named shard-K.out, so this
    // name is part of what is tested.
    const auto shardFile = [&](int k) { return dir.File("results/shard-" + std::to_string(k) + ".out"); };
    // The first run and the resumed one use the same arguments, --resume included: on the first
    // run the file does not exist yet and the shard starts from nothing.
    const auto shardArgs = [&](int k) {
      return std::vector<std::string>{"--format", "json", "--shard", std::to_string(k) + "/" + std::to_string(c.count),
                                      "--resume", "-o", shardFile(k)};
    };
    fs::create_directories(dir.File("results"));
    // The killed runs: each shard run whole, then cut to the records named.
    for (int k = 1; k <= c.count; ++k) {
      const std::string file = shardFile(k);
      ASSERT_EQ(run(shardArgs(k)).status, 0);
      std::vector<std::string> kept = Lines(ReadText(file));
      // A line stays if its letter is among those the case names. Shard 1 of the second case
      // writes a, c and e; with \"ae\" the line of c goes. With an empty string no letter is
      // found, so the file is left empty, which stands for a shard that was not started.
      std::erase_if(kept, [&](const std::string& line) {
        return c.recorded[k - 1].find(RecordedLetters({line})) == std::string::npos;
      });
      // This checks the case itself: a letter listed under a shard that does not own the file
      // could not have been kept, and the case would test something other than it says.
      ASSERT_EQ(RecordedLetters(kept), c.recorded[k - 1]) << "shard " << k;
      std::string text;
      for (const std::string& line : kept) text += line + "\n";
      WriteText(file, text);
    }
    // The resuming starts after the last file is cut, so the shards are resumed from the state the
    // case describes, each against its own file.
    for (int k = 1; k <= c.count; ++k) {
      const CommandResult resumed = run(shardArgs(k));
      EXPECT_EQ(resumed.status, 0) << resumed.err;
      EXPECT_EQ(resumed.err, "");
    }

    std::map<std::string, int> times;  // how often each path is recorded, over all shards
    for (int k = 1; k <= c.count; ++k) {
      SCOPED_TRACE("shard " + std::to_string(k));
      const std::vector<std::string> lines = Lines(ReadText(shardFile(k)));
      for (const std::string& line : lines) ++times[cli::RecordedPath(line)];
      std::string letters;
      std::vector<std::string> expected;
      for (int p = k; p <= c.inputs; p += c.count) {
        letters += static_cast<char>('a' + p - 1);
        expected.push_back(wholeLines[p - 1]);
      }
      EXPECT_EQ(RecordedLetters(lines), letters);
      // Comparing whole lines in order shows both that kept and newly measured records equal those
      // of the undivided run and that a new one was put in its place among the old.
      EXPECT_EQ(lines, expected);
    }
    // The size is checked before the loop below, because times[input] adds an entry of 0 for a
    // path that was never recorded and would make a later size check pass. An unexpected path
    // shows here as a larger size.
    EXPECT_EQ(times.size(), inputs.size());
    for (const std::string& input : inputs) EXPECT_EQ(times[input], 1) << input;
    // The merged output must be the whole run's to the byte, also when a shard had no input, as
    // shard 3 of two inputs.
    const CommandResult merged = RunMeasure({"--merge-shards", dir.File("results")});
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, whole.out);
  }
}

// FILE.shard describes FILE as written, comes only with --shard, and the
// one of an earlier run goes as soon as a run starts, before it writes.
TEST(Shard, TheCompanionDescribesTheFileAndAStartingRunRemovesAnOldOne) {
  TempDir dir;
  TenScans(dir.File("scans"));
  const std::string table = dir.File("shard-2.out");
  // Shard 2 of 3 takes inputs 2, 5 and 8, that is scan1, scan4 and scan7. The broken scan6 is
  // input 7 and belongs to shard 1, so this run ends with status 0.
  ASSERT_EQ(RunMeasure({"--leaves", "--shard", "2/3", "-o", table, dir.File("scans")}).status, 0);
  std::string problem;
  const std::optional<cli::ShardCompanion> companion = cli::ParseCompanion(ReadText(table + ".shard"), problem);
  ASSERT_TRUE(companion) << problem;
  const std::string bytes = ReadText(table);
  // The checksum is worked out again from the bytes on the disk, so the companion is held to what
  // the file really contains and not to what the run meant to write.
  cli::Fnv1a checksum;
  checksum.Add(bytes);
  EXPECT_EQ(companion->shard, 2);
  EXPECT_EQ(companion->shards, 3);
  EXPECT_EQ(companion->inputs, 10u);
  EXPECT_EQ(companion->format, "csv");
  EXPECT_EQ(companion->records, 3u);  // inputs 2, 5 and 8
  EXPECT_EQ(companion->bytes, bytes.size());
  EXPECT_EQ(companion->checksum, checksum.Hex());
  // The title line, then one row per leaf.
  uint64_t lines = 1 + companion->records;
  // A listed record was already counted once in records, so it adds its lines less one. Three
  // records of which one has 3 lines give 1 + 3 + 2 = 6 lines with the title.
  for (const auto& [record, recordLines] : companion->multiLineRecords) lines += recordLines - 1;
  EXPECT_EQ(lines, Lines(bytes).size()) << bytes;
  // If each of the three records had one line, the sum would be 4 and the check above would say
  // nothing about the list of longer records.
  EXPECT_GT(lines, 4u) << "no record of more than one line";

  ASSERT_EQ(RunMeasure({"-o", dir.File("whole.csv"), dir.File("scans")}).status, 1);
  EXPECT_FALSE(fs::exists(dir.File("whole.csv.shard")));
  // The list does not exist, so this run fails before it has a table to write. The old companion
  // must be gone by then, while the table it described keeps its bytes.
  const CommandResult failed =
      RunMeasure({"--shard", "2/3", "-o", table, "--files-from", dir.File("no-list"), dir.File("scans")});
  EXPECT_EQ(failed.status, 2);
  EXPECT_FALSE(fs::exists(table + ".shard"));
  EXPECT_EQ(ReadText(table), bytes);
}

// The same records however the options were spelled, and whatever the
// options that do not change them: the shards merge.
TEST(MergeShards, ShardsMadeWithOtherSpellingsOfTheSameOptionsMerge) {
  TempDir dir;
  TenScans(dir.File("scans"));
  struct Case {
    std::vector<std::string> first, second;  // the options of shard 1 and of shard 2
  };
  // Each pair asks for the same records in two ways: $12C is 300 in hexadecimal, 1 * 256 + 2 * 16
  // + 12, and 0.50 is 0.5. The number of jobs, the memory budget and --resume change how a run
  // works and not what it records, so they must not keep shards apart. The same is expected of a
  // method named beside --total.
  const std::vector<Case> cases = {
      {{"--dpi", "300"}, {"--dpi", "$12C"}},
      {{"--jobs", "1"}, {"--jobs", "3", "--max-memory", "64M"}},
      {{"--channel", "green", "--min-area", "0.5"}, {"-cgreen", "--min-area=0.50"}},
      {{"--total"}, {"--total", "--method", "minimumerr"}},
      {{}, {"--resume"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.second));
    const std::string results = dir.File("results");
    // The folder is emptied for each case, so the merge cannot take up a shard or a companion of
    // the case before.
    fs::remove_all(results);
    fs::create_directories(results);
    const auto run = [&](std::vector<std::string> args, const std::string& shard) {
      // The first character of \"1/2\" is the shard number, which gives shard-1.out. This holds
      // for shard numbers of one digit.
      const std::string file = results + "/shard-" + shard.substr(0, 1) + ".out";
      args.insert(args.end(), {"--format", "json", "--shard", shard, "-o", file, dir.File("scans")});
      return RunMeasure(args);
    };
    ASSERT_EQ(run(c.first, "1/2").status, 1);  // scan6.bmp is broken
    // scan6 is the seventh input, at an odd position, so shard 1 of 2 meets it and shard 2 does
    // not.
    ASSERT_EQ(run(c.second, "2/2").status, 0);
    std::vector<std::string> whole = c.first;
    whole.insert(whole.end(), {"--format", "json", dir.File("scans")});
    // The merge ends with status 0 although shard 1 ended with 1: the broken scan's record is
    // carried over like the others, and the run that is compared uses the first shard's options
    // without --shard.
    const CommandResult merged = RunMeasure({"--merge-shards", results});
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, RunMeasure(whole).out);
  }
}

// What the merge reads of a companion is checked before it is believed.
TEST(ShardCompanion, ATextThatIsNotACompanionIsRefused) {
  cli::ShardCompanion written;
  written.shard = 2;
  written.shards = 3;
  written.inputs = 8;
  written.inputDigest = "00000000000000ff";
  written.version = "1.0.0";
  written.format = "csv";
  written.options = "--channel blue --method intermean --dpi 100 --leaves";
  // The calls stand for three records of 2, 1 and 3 lines. Only those longer than one line are
  // listed, with their number from 1, so the list becomes (1, 2) and (3, 3) while records is 3.
  // That also fits shard 2 of 3 over eight inputs, which owns 2, 5 and 8.
  written.CountRecord(2);
  written.CountRecord(1);
  written.CountRecord(3);
  written.bytes = 40;
  written.checksum = "0123456789abcdef";
  const std::string text = cli::CompanionText(written);
  std::string problem;
  const std::optional<cli::ShardCompanion> read = cli::ParseCompanion(text, problem);
  ASSERT_TRUE(read) << problem;
  // Writing what was read must give the same text again, so no field is lost or changed on the way
  // through the parser.
  EXPECT_EQ(cli::CompanionText(*read), text);
  EXPECT_EQ(read->records, 3u);
  EXPECT_EQ(read->multiLineRecords, (std::vector<std::pair<uint64_t, uint64_t>>{{1, 2}, {3, 3}}));

  const auto changed = [&](const std::string& from, const std::string& to) {
    std::string changedText = text;
    // The text to change must occur exactly as the writer spells it: if it is not found, replace
    // throws and the test fails, so a case cannot pass on an unchanged companion.
    changedText.replace(changedText.find(from), from.size(), to);
    return changedText;
  };
  // Apart from the text that is no JSON, each case makes one change to a companion that was just
  // accepted, so the refusal can only come from that change.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"no JSON", "shard 2 of 3"},
      {"a shard past N", changed("\"shard\":2", "\"shard\":4")},
      {"shard 0", changed("\"shard\":2", "\"shard\":0")},
      {"a count that is not a whole number", changed("\"records\":3", "\"records\":-3")},
      {"no checksum", changed(",\"fnv1a\":\"0123456789abcdef\"", "")},
      {"record lines out of order", changed("[[1,2],[3,3]]", "[[3,3],[1,2]]")},
      {"a record of one line listed", changed("[[1,2],[3,3]]", "[[1,1],[3,3]]")},
      {"a record past the records", changed("[[1,2],[3,3]]", "[[1,2],[4,3]]")},
  };
  for (const auto& [name, bad] : refused) {
    SCOPED_TRACE(name);
    // The message of the case before must not be taken for this one's, since a refusal without a
    // reason counts as a failure too.
    problem.clear();
    EXPECT_FALSE(cli::ParseCompanion(bad, problem));
    EXPECT_NE(problem, "");
  }
}

TEST(Output, TheTableGoesToTheFileWholeAndAFailedOpenStopsTheRunFirst) {
  TempDir dir;
  TenScans(dir.File("scans"));
  const CommandResult given = RunMeasure({dir.File("scans")});
  const std::string table = dir.File("table.csv");
  // An older file under the name shows that the table replaces it instead of being added to it.
  WriteText(table, "an older table\n");
  const CommandResult toFile = RunMeasure({"-o", table, dir.File("scans")});
  EXPECT_EQ(toFile.status, 1);
  EXPECT_EQ(toFile.out, "");
  EXPECT_EQ(ReadText(table), given.out);
  EXPECT_EQ(toFile.err, given.err);
  // The order in which a folder is read is not defined, so the names are sorted before they are
  // compared. Finding just these two shows that no temporary file and no companion stayed behind.
  const std::vector<std::string> left = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }();
  EXPECT_EQ(left, (std::vector<std::string>{"scans", "table.csv"}));

  const CommandResult noFolder = RunMeasure({"--output", dir.File("none/table.csv"), dir.File("scans")});
  EXPECT_EQ(noFolder.status, 2);
  // rfind from position 0 can match only at the start, so this compares the beginning of the
  // message and leaves the system's own reason open.
  EXPECT_EQ(noFolder.err.rfind("vrn-measure: " + dir.File("none/table.csv") + ": cannot create a temporary file", 0),
            0u)
      << noFolder.err;

  // These are --resume without an output file, --resume with the CSV format, --null without a list
  // and an empty output name: combinations that make no sense whatever the files hold, refused
  // with status 2.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--resume", dir.File("scans")},
           {"--resume", "--output", table, dir.File("scans")},  // CSV rows do not name their files
           {"--null", dir.File("scans")},
           {"--output", "", dir.File("scans")}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(RunMeasure(args).status, 2);
  }
  // --resume refuses a file that is not its JSON Lines, and leaves it alone.
  const CommandResult notJson = RunMeasure({"--format", "json", "--resume", "--output", table, dir.File("scans")});
  EXPECT_EQ(notJson.status, 2);
  EXPECT_EQ(notJson.err, "vrn-measure: " + table + ": line 1 is not a JSON record of vrn-measure\n");
  EXPECT_EQ(ReadText(table), given.out);
}

// A folder the command cannot write in: read-only for a user; for root,
// whose writes no mode stops, a folder of the kernel's.
std::string UnwritableFolder(const TempDir& dir) {
  // A mode without write permission stops a normal user but not root, so the two need different
  // folders. The mode is set after the folder is made, so the result does not depend on the umask.
  if (::geteuid() != 0) {
    const std::string folder = dir.File("read-only");
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0555);
    return folder;
  }
  return "/sys/kernel";
}

// Trying is the sure test, since modes, ownership and the kind of file system all have a say.
// mkstemp writes the name it chose over the six X, so it needs a buffer it may change, and the
// file is removed again at once.
bool CanCreateFileIn(const std::string& folder) {
  std::string probe = folder + "/.probe-XXXXXX";
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

// An output that is one of the inputs, by its name, through a link or in a
// folder given as input, is refused before anything is written; so is a
// --resume file that does not hold this command's records.
TEST(Output, AnInputIsNeverReplacedByTheTable) {
  TempDir dir;
  const std::vector<std::string> scans = TenScans(dir.File("io"));
  const std::string scan = scans[0];
  // The symbolic link can be followed to the input's path. The hard link is an equal second name
  // with nothing to follow, so only the identity of the file itself shows that both are one.
  fs::create_symlink(scan, dir.File("link.bmp"));
  fs::create_hard_link(scan, dir.File("hard.bmp"));
  WriteText(dir.File("note.txt"), "no newline and no record");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string output;
    std::string reason;
  };
  const std::string oneOfTheInputs = "is one of the inputs: the table would replace it";
  const std::string notRecords = "line 1 is not a JSON record of vrn-measure";
  // In the hard link case the matching input comes second, so comparing with the first input would
  // not do. In the resumed case scan is not among the inputs; what protects it is that its first
  // line is no record.
  const Case cases[] = {
      {"a file of the input folder", {"-o", scan, dir.File("io")}, scan, oneOfTheInputs},
      {"the input itself", {"-o", scan, scan}, scan, oneOfTheInputs},
      {"a link to an input", {"-o", dir.File("link.bmp"), scan}, dir.File("link.bmp"), oneOfTheInputs},
      {"a hard link to an input", {"-o", dir.File("hard.bmp"), scans[1], scan}, dir.File("hard.bmp"), oneOfTheInputs},
      {"resumed onto an input", {"--format", "json", "--resume", "-o", scan, scans[1]}, scan, notRecords},
      {"resumed onto a text without a newline",
       {"--format", "json", "--resume", "-o", dir.File("note.txt"), scans[1]},
       dir.File("note.txt"),
       notRecords},
  };
  const std::vector<uint8_t> scanBytes = ReadBytes(scan);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandResult result = RunMeasure(c.args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "vrn-measure: " + c.output + ": " + c.reason + "\n");
    // The bytes are compared after each case and not once at the end, so a failure names the case
    // that changed the input.
    EXPECT_EQ(ReadBytes(scan), scanBytes);
  }
  EXPECT_EQ(ReadText(dir.File("note.txt")), "no newline and no record");
  EXPECT_TRUE(fs::is_symlink(dir.File("link.bmp")));
}

// Through a link the table replaces the file linked to and the link stays;
// a FIFO is written to as it is, its reader getting the whole table.
TEST(Output, ALinkOrAFifoStaysWhatItIs) {
  TempDir dir;
  TenScans(dir.File("scans"));
  const CommandResult given = RunMeasure({dir.File("scans")});
  fs::create_directories(dir.File("real"));
  WriteText(dir.File("real/table.csv"), "an older table\n");
  fs::create_symlink(dir.File("real/table.csv"), dir.File("link.csv"));
  // Status 1 is again the broken scan; the table is written whole all the same.
  EXPECT_EQ(RunMeasure({"-o", dir.File("link.csv"), dir.File("scans")}).status, 1);
  EXPECT_TRUE(fs::is_symlink(dir.File("link.csv")));
  EXPECT_EQ(ReadText(dir.File("real/table.csv")), given.out);

  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A second name of the FIFO lets the reader go whatever becomes of the first.
  fs::create_hard_link(fifo, dir.File("fifo-kept"));
  std::string read;
  // The reader needs a thread of its own and must be started before the command: opening a FIFO to
  // read waits for a writer, and opening it to write waits for a reader. The string belongs to the
  // thread until it is joined.
  std::thread reader([&] { read = ReadText(fifo); });
  const CommandResult toFifo = RunMeasure({"-o", fifo, dir.File("scans")});
  // If the command never opened the FIFO, the reader would wait for ever. Opening the second name
  // to write and closing it gives the reader its end of file. O_NONBLOCK makes the call fail at
  // once when no reader is left, which is the usual case. No ASSERT may stand between the start
  // and the join, because leaving the test with the thread unjoined would end the program.
  if (const int end = ::open(dir.File("fifo-kept").c_str(), O_WRONLY | O_NONBLOCK); end >= 0) ::close(end);
  reader.join();
  EXPECT_EQ(toFifo.status, 1);
  EXPECT_EQ(read, given.out);
  EXPECT_TRUE(fs::is_fifo(fifo));
}

// --resume keeps the lines that are one record each and measures the files
// of the others again; a second run on the same file is refused.
TEST(Output, ResumeKeepsWholeRecordsOnlyAndOneRunAtATime) {
  TempDir dir;
  const std::vector<std::string> scans = TenScans(dir.File("scans"));
  const std::vector<std::string> args = {"--format", "json", "--resume", "-o", dir.File("table.jsonl"),
                                         dir.File("scans")};
  // A whole table, which names its options in table.jsonl.options.
  ASSERT_EQ(RunMeasure({"--format", "json", "-o", dir.File("table.jsonl"), dir.File("scans")}).status, 1);
  const std::vector<std::string> lines = Lines(ReadText(dir.File("table.jsonl")));
  ASSERT_EQ(lines.size(), scans.size());
  // Line 3: two records run together; line 5: a record cut short but ended;
  // line 8: a record after a byte-order mark. Their files are measured again.
  std::string mangled;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i == 2) mangled += lines[2] + lines[3] + "\n";
    else if (i == 3) continue;
    else if (i == 4) mangled += lines[4].substr(0, lines[4].size() / 2) + "\n";
    else if (i == 7) mangled += "\xEF\xBB\xBF" + lines[7] + "\n";
    else mangled += lines[i] + "\n";
  }
  WriteText(dir.File("table.jsonl"), mangled);
  EXPECT_EQ(RunMeasure(args).status, 0);  // the broken scan's record was kept
  const std::vector<std::string> resumed = Lines(ReadText(dir.File("table.jsonl")));
  std::multiset<std::string> recorded;
  for (const std::string& line : resumed) recorded.insert(cli::RecordedPath(line));
  EXPECT_EQ(recorded, std::multiset<std::string>(scans.begin(), scans.end()));
  EXPECT_EQ(std::multiset<std::string>(resumed.begin(), resumed.end()),
            std::multiset<std::string>(lines.begin(), lines.end()));

  const std::string before = ReadText(dir.File("table.jsonl"));
  const int held = ::open(dir.File("table.jsonl").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const CommandResult second = RunMeasure(args);
  ::close(held);
  EXPECT_EQ(second.status, 2);
  EXPECT_EQ(second.err, "vrn-measure: " + dir.File("table.jsonl") + ": is being written by another run of vrn-measure\n");
  EXPECT_EQ(ReadText(dir.File("table.jsonl")), before);
}

// Each refusal names what is wrong: the shard limit, a second list, an
// empty list (as an empty folder is), a full disk.
TEST(CommandLine, RefusalsSayWhatIsWrong) {
  TempDir dir;
  const std::vector<std::string> scans = TenScans(dir.File("scans"));
  WriteText(dir.File("empty"), "");
  WriteText(dir.File("list"), scans[0] + "\n");
  fs::create_directories(dir.File("no-pictures"));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // The shard case keeps K <= N, so only the limit of 1073741824 can refuse it. Status 2 goes with
  // a command that cannot be carried out as given; an empty list, a folder without shards and a
  // folder without pictures end with 1. The advice to try --help follows mistakes in the options,
  // not in the files.
  const Case cases[] = {
      {"a shard past the limit",
       {"--shard", "1073741825/1073741826", scans[0]},
       2,
       "vrn-measure: bad --shard '1073741825/1073741826': expected K/N, whole numbers with 1 <= K <= N <= "
       "1073741824\nTry 'vrn-measure --help'.\n"},
      {"two lists",
       {"--files-from", dir.File("list"), "--files-from", dir.File("list")},
       2,
       "vrn-measure: --files-from given twice: give one list\nTry 'vrn-measure --help'.\n"},
      {"an empty list", {"--files-from", dir.File("empty")}, 1, "vrn-measure: " + dir.File("empty") + ": no paths in this list\n"},
      {"a merge with another option",
       {"--merge-shards", dir.File("scans"), "--format", "json"},
       2,
       "vrn-measure: --merge-shards RESULTS takes no other option and no PATH\nTry 'vrn-measure --help'.\n"},
      {"a merge with a path",
       {"--merge-shards", dir.File("scans"), scans[0]},
       2,
       "vrn-measure: --merge-shards RESULTS takes no other option and no PATH\nTry 'vrn-measure --help'.\n"},
      {"a merge of a file", {"--merge-shards", scans[0]}, 2, "vrn-measure: " + scans[0] + ": is not a folder\n"},
      {"a merge of a folder without shards",
       {"--merge-shards", dir.File("scans")},
       1,
       "vrn-measure: " + dir.File("scans") + ": holds no shard-K.out\n"},
      {"an empty folder",
       {dir.File("no-pictures")},
       1,
       "vrn-measure: " + dir.File("no-pictures") +
           ": no picture files (.bmp, .tif, .tiff, .png, .jpg, .jpeg) in this folder\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandResult result = RunMeasure(c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
  }
  // The error of the write itself, not of what ran after it.
  const std::string err = dir.File("err");
  // /dev/full takes an open but fails each write with \"No space left on device\", so the error
  // comes up only once output is written. Standard error goes to a file because the message is
  // checked afterwards.
  EXPECT_EQ(WaitForExit(StartMeasure({scans[0]}, "/dev/null", "/dev/full", err)), 1);
  EXPECT_EQ(ReadText(err), "vrn-measure: cannot write the output: No space left on device\n");
}

TEST(MarkFolder, AFolderThatCannotBeWrittenIsReportedOnceBeforeAnyFile) {
  TempDir dir;
  TenScans(dir.File("scans"));
  const std::string folder = UnwritableFolder(dir);
  // The folder is tried first, since on some systems even this one accepts a file; the test would
  // then fail for a reason that is not the command's.
  if (CanCreateFileIn(folder)) GTEST_SKIP() << "no folder here refuses a new file";
  const CommandResult result = RunMeasure({"--mark", "fill", "--out", folder, dir.File("scans")});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  // One line for ten scans shows that the folder was checked once at the start and not again for
  // each picture.
  EXPECT_EQ(Lines(result.err).size(), 1u) << result.err;
  EXPECT_EQ(result.err.rfind("vrn-measure: " + folder + ": cannot write in the output folder: ", 0), 0u) << result.err;
}

// A file that appears under the marked picture's name while the picture is
// made stays as it is; the temporary file goes.
TEST(MarkFolder, AMarkedPictureCommittedAsNewLeavesAFileThatAppearedAsItIs) {
  TempDir dir;
  std::string temporary;
  const int fd = run::CreateTemporaryFile(dir.Path().string(), temporary);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "new", 3), 3);
  ::close(fd);
  WriteBytes(dir.File("taken.png"), {'o', 'l', 'd'});
  EXPECT_EQ(run::CommitTemporaryFileAsNew(temporary, dir.File("taken.png")), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadBytes(dir.File("taken.png")), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_FALSE(std::filesystem::exists(temporary));
  ASSERT_GE(::close(run::CreateTemporaryFile(dir.Path().string(), temporary)), 0);
  EXPECT_EQ(run::CommitTemporaryFileAsNew(temporary, dir.File("free.png")), 0);
  EXPECT_TRUE(std::filesystem::exists(dir.File("free.png")));
}

TEST(MarkMemory, APictureWhoseMarkingNeedsMoreThanTheBudgetIsRefusedAndTheOthersMarked) {
  TempDir dir;
  const std::string wide = WriteBitmap(dir.File("wide.bmp"), LeafScene(2000, 8, 1)).string();
  const std::string narrow = WriteBitmap(dir.File("narrow.bmp"), LeafScene(40, 30, 2)).string();
  const CommandResult result =
      RunMeasure({"--max-memory", "8K", "--mark", "fill", "--out", dir.File("marks"), "-f", "json", wide, narrow});
  EXPECT_EQ(result.status, 1);
  // Two written rows of 6000 bytes, and the 8 rows read at once and the 8
  // written at once, 48000 bytes each.
  EXPECT_EQ(result.err,
            "vrn-measure: " + wide + ": the marked picture needs 108000 bytes of memory, more than the 8192 of --max-memory\n");
  EXPECT_FALSE(fs::exists(dir.File("marks/wide.bmp")));
  EXPECT_TRUE(fs::exists(dir.File("marks/narrow.bmp")));
  for (const char* bad : {"0", "12Q", "M", "-5", "99999999999T"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(RunMeasure({"--max-memory", bad, narrow}).status, 2);
  }
}

TEST(Options, ShortFormsAbbreviationsAndDoubleDashReadAsGnuToolsReadThem) {
  TempDir dir;
  const std::string scan = WriteBitmap(dir.File("scan.bmp"), LeafScene(50, 40, 4)).string();
  const std::string dashed = WriteBitmap(dir.File("-dashed.bmp"), LeafScene(50, 40, 4)).string();
  const CommandResult longForms = RunMeasure({"--channel", "green", "--method", "discriminant", "--region",
                                              "-3,2,40,30", "--dpi", "300", "--format", "json", "--jobs", "2", scan});
  ASSERT_EQ(longForms.status, 0) << longForms.err;
  const std::vector<std::vector<std::string>> sameRuns = {
      {"-c", "green", "-m", "discriminant", "-r", "-3,2,40,30", "-d", "300", "-f", "json", "-j", "2", scan},
      {"-cgreen", "-mdiscriminant", "-r-3,2,40,30", "-d300", "-fjson", "-j2", scan},
      {"--chan=green", "--meth", "discriminant", "--reg=-3,2,40,30", "--dp", "300", "--form", "json", "--jo=2", scan},
      {scan, "--channel", "green", "-m", "discriminant", "--region=-3,2,40,30", "-d", "300", "-f", "json"},
  };
  for (const auto& args : sameRuns) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const CommandResult result = RunMeasure(args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, longForms.out);
  }
  // After --, a name that starts with a dash is a path.
  const CommandResult afterDashes = RunMeasure({"-f", "json", "--", dashed});
  EXPECT_EQ(afterDashes.status, 0) << afterDashes.err;
  EXPECT_NE(afterDashes.out.find("-dashed.bmp\",\"ok\":true"), std::string::npos);

  struct Refused {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Refused> refused = {
      {{"--o", "x", scan}, "option '--o' is ambiguous: --out, --output"},
      {{"--colour", "red", scan}, "unknown option '--colour'"},
      {{"-x", scan}, "unknown option '-x'"},
      {{"--total=yes", scan}, "option --total takes no value"},
      {{scan, "-d"}, "option -d needs a value"},
      {{scan, "--dpi"}, "option --dpi needs a value"},
      {{"-c", "cyan", scan}, "bad --channel 'cyan': expected red|green|blue"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.message);
    const CommandResult result = RunMeasure(r.args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "vrn-measure: " + r.message + "\nTry 'vrn-measure --help'.\n");
  }

  const std::string help = RunMeasure({"-h"}).out;
  for (const char* listed : {"-c, --channel", "-m, --method", "-r, --region", "-d, --dpi", "-f, --format",
                             "-j, --jobs", "--progress", "-o, --output", "--resume", "--files-from", "--null", "--shard",
                             "--merge-shards", "--max-memory", "--mark", "--total", "--lesions", "--lesion-below",
                             "-h, --help", "--version"})
    EXPECT_NE(help.find(listed), std::string::npos) << listed;
}

// Standard error is no terminal here: the progress line comes with
// --progress only, one update a file, and is cleared at the end.
TEST(Output, ProgressIsShownWhenAskedForEvenWithoutATerminal) {
  TempDir dir;
  const std::vector<std::string> scans = TenScans(dir.File("scans"));
  // The seventh scan is broken: its reason clears the line first.
  const std::string reason = RunMeasure({dir.File("scans")}).err;
  ASSERT_EQ(reason, "vrn-measure: " + scans[6] + ": not a bitmap: shorter than its 54-byte header\n");
  for (const char* jobs : {"1", "4"}) {
    const CommandResult shown = RunMeasure({"--progress", "--jobs", jobs, dir.File("scans")});
    EXPECT_EQ(shown.status, 1);
    std::string expected;
    for (std::size_t done = 1; done <= scans.size(); ++done) {
      if (done == 7) expected += "\r\033[K" + reason;
      expected += "\rvrn-measure: " + std::to_string(done) + " of " + std::to_string(scans.size()) + " files done";
    }
    EXPECT_EQ(shown.err, expected + "\r\033[K");
  }
}

}  // namespace
}  // namespace vrn::test
