// vrn-measure ended by SIGTERM or SIGINT halfway through a batch: the output
// holds whole records only, no temporary file is left, and --resume finishes
// the table as one uninterrupted run would have written it.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/run_command.h"
#include "tests/support/bitmap_fixture.h"

namespace vrn::test {
namespace {

namespace fs = std::filesystem;

// Waits until `ready` holds, 30 seconds at most.
bool WaitUntil(const std::function<bool()>& ready) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::vector<std::string> TemporaryFilesIn(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().rfind(".vrn-", 0) == 0) found.push_back(entry.path().string());
  return found;
}

// Lines of the output, each with its end; an unended last line is kept as is.
std::vector<std::string> Records(const std::string& text, const std::string& end) {
  std::vector<std::string> records;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t stop = text.find(end, start);
    if (stop == std::string::npos) {
      records.push_back(text.substr(start));
      break;
    }
    records.push_back(text.substr(start, stop + end.size() - start));
    start = stop + end.size();
  }
  return records;
}

// `count` names for one scan: hard links, so that the batch is long but small on disk.
std::string LinkedScans(const TempDir& dir, int count, int side) {
  const std::string folder = dir.File("scans");
  fs::create_directories(folder);
  const std::string first = folder + "/s0000.bmp";
  WriteBitmap(first, LeafScene(side, side, 5));
  for (int i = 1; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/s%04d.bmp", i);
    fs::create_hard_link(first, folder + name);
  }
  return folder;
}

struct KillCase {
  const char* name;
  int signal;
  int status;
  std::vector<std::string> options;
  bool toFile;  // --output FILE: no FILE at all after the kill
  bool marks;
};

TEST(KilledRun, LeavesOnlyWholeRecordsAndNoTemporaryFile) {
  TempDir dir;
  const std::string small = LinkedScans(dir, 3000, 120);
  TempDir bigDir;
  const std::string big = LinkedScans(bigDir, 40, 1500);
  const std::vector<KillCase> cases = {
      {"CSV on standard output, SIGTERM", SIGTERM, 143, {"--jobs", "1", small}, false, false},
      {"JSON on standard output, SIGINT", SIGINT, 130, {"--jobs", "3", "--format", "json", small}, false, false},
      {"--output, SIGTERM", SIGTERM, 143, {"--jobs", "2", "--format", "json", "--output"}, true, false},
      {"--mark, SIGTERM", SIGTERM, 143, {"--jobs", "4", "--mark", "edge", "--out"}, false, true},
      {"--mark, SIGINT", SIGINT, 130, {"--jobs", "2", "--mark", "fill", "--out"}, false, true},
  };
  for (const KillCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir run;
    const std::string out = run.File("stdout");
    const std::string table = run.File("table.json");
    const std::string marks = run.File("marks");
    std::vector<std::string> args = c.options;
    if (c.toFile) args.insert(args.end(), {table, small});
    if (c.marks) args.insert(args.end(), {marks, big});
    const pid_t pid = StartMeasure(args, "/dev/null", out, run.File("stderr"));
    ASSERT_GT(pid, 0);
    // Halfway: a record is out (in the temporary file with --output).
    const bool started = WaitUntil([&] {
      if (c.toFile) {
        const std::vector<std::string> temporary = TemporaryFilesIn(run.Path().string());
        return !temporary.empty() && fs::file_size(temporary[0]) > 0;
      }
      return Records(ReadText(out), "\n").size() >= 2;
    });
    ::kill(pid, c.signal);
    EXPECT_EQ(WaitForExit(pid), c.status);
    ASSERT_TRUE(started);

    EXPECT_EQ(TemporaryFilesIn(run.Path().string()), std::vector<std::string>{});
    if (c.marks) {
      EXPECT_EQ(TemporaryFilesIn(marks), std::vector<std::string>{});
      EXPECT_LT(std::distance(fs::directory_iterator(marks), fs::directory_iterator()), 40) << "not halfway";
    }
    if (c.toFile) {
      EXPECT_FALSE(fs::exists(table));
      continue;
    }
    const bool json = std::find(args.begin(), args.end(), "json") != args.end();
    const std::vector<std::string> records = Records(ReadText(out), json ? "\n" : "\r\n");
    ASSERT_GE(records.size(), 1u);
    EXPECT_LT(records.size(), json ? 3000u : 3001u) << "not halfway";
    for (std::size_t i = 0; i < records.size(); ++i) {
      SCOPED_TRACE(records[i]);
      if (json) {
        EXPECT_EQ(records[i].rfind("{\"path\":", 0), 0u);
        EXPECT_EQ(records[i].substr(records[i].size() - 2), "}\n");
      } else if (i > 0) {
        EXPECT_EQ(records[i].rfind(std::to_string(i) + ":S", 0), 0u);
        EXPECT_EQ(std::count(records[i].begin(), records[i].end(), ','), 9);
        EXPECT_EQ(records[i].substr(records[i].size() - 2), "\r\n");
      }
    }
  }
}

// A record of many leaves leaves in pieces of a mebibyte: a signal that comes
// between two pieces ends the run once the record is whole.
TEST(KilledRun, ARecordOfManyPiecesIsFinishedBeforeTheRunEnds) {
  TempDir dir;
  // 45,000 one-pixel leaves: about 19 MiB of JSON in one record.
  TestPicture specks(600, 300, Rgb{240, 242, 238});
  for (int y = 0; y < 300; y += 2)
    for (int x = 0; x < 600; x += 2) specks.At(x, y) = Rgb{40, 110, 35};
  const std::string path = WriteBitmap(dir.File("specks.bmp"), specks).string();
  for (const bool toFile : {false, true}) {
    SCOPED_TRACE(toFile ? "--output" : "standard output");
    TempDir run;
    const std::string out = run.File("stdout");
    const std::string table = run.File("table.json");
    std::vector<std::string> args = {"--jobs", "1", "--leaves", "--format", "json", "--method", "discriminant"};
    if (toFile) args.insert(args.end(), {"--resume", "--output", table});
    args.insert(args.end(), {path, path});
    const pid_t pid = StartMeasure(args, "/dev/null", out, run.File("stderr"));
    ASSERT_GT(pid, 0);
    const std::string written = toFile ? table : out;
    const bool started = WaitUntil([&] { return fs::exists(written) && fs::file_size(written) > 0; });
    ::kill(pid, SIGINT);
    EXPECT_EQ(WaitForExit(pid), 130);
    ASSERT_TRUE(started);
    const std::string text = ReadText(written);
    ASSERT_GT(text.size(), std::size_t{16} << 20);
    const std::vector<std::string> records = Records(text, "\n");
    ASSERT_GE(records.size(), 1u);
    for (const std::string& record : records) {
      EXPECT_EQ(record.rfind("{\"path\":", 0), 0u);
      EXPECT_EQ(record.substr(record.size() - 3), "]}\n");
    }
  }
}

// `vrn-measure ... | head -1`: the reader goes away, the run ends as SIGPIPE
// ends a GNU tool, and the marked pictures in progress go with it.
TEST(KilledRun, AClosedPipeEndsTheRunBySigpipeAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string scans = LinkedScans(dir, 40, 1500);
  const std::string marks = dir.File("marks");
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  std::vector<std::string> argv{VRN_MEASURE_PATH, "--jobs", "4", "--mark", "fill", "--out", marks, scans};
  std::vector<char*> pointers = Pointers(argv);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  char title[16];
  EXPECT_EQ(::read(pipeEnds[0], title, sizeof title), static_cast<ssize_t>(sizeof title));  // the CSV title
  ::close(pipeEnds[0]);
  int wstatus = 0;
  ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGPIPE) << wstatus;
  EXPECT_EQ(TemporaryFilesIn(marks), std::vector<std::string>{});
  EXPECT_LT(std::distance(fs::directory_iterator(marks), fs::directory_iterator()), 40) << "not halfway";
}

TEST(KilledRun, ResumeKeepsTheWholeRecordsDropsACutOneAndMeasuresTheRest) {
  TempDir dir;
  const std::string scans = LinkedScans(dir, 1500, 100);
  const std::string table = dir.File("table.json");
  const pid_t pid = StartMeasure({"--jobs", "2", "--format", "json", "--resume", "--output", table, scans},
                                 "/dev/null", dir.File("stdout"), dir.File("stderr"));
  ASSERT_GT(pid, 0);
  const bool started = WaitUntil([&] { return Records(ReadText(table), "\n").size() >= 3; });
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitForExit(pid), 143);
  ASSERT_TRUE(started);
  const std::string kept = ReadText(table);
  ASSERT_EQ(kept.back(), '\n');
  ASSERT_LT(Records(kept, "\n").size(), 1500u) << "not halfway";
  // The record a SIGKILL or a full disk would have cut short: the next file's.
  char nextName[32];
  std::snprintf(nextName, sizeof nextName, "/s%04zu.bmp", Records(kept, "\n").size());
  const std::string cut = kept + "{\"path\":\"" + scans + nextName + "\",\"ok\":tr";
  WriteBytes(table, std::vector<uint8_t>(cut.begin(), cut.end()));

  const CommandResult resumed = RunMeasure({"--format", "json", "--resume", "--output", table, scans});
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  const CommandResult whole = RunMeasure({"--format", "json", scans});
  EXPECT_EQ(ReadText(table), whole.out);
  EXPECT_EQ(ReadText(table).substr(0, kept.size()), kept);

  // A finished table resumed once more stays as it is.
  EXPECT_EQ(RunMeasure({"--format", "json", "--resume", "--output", table, scans}).status, 0);
  EXPECT_EQ(ReadText(table), whole.out);
}

// A shard's companion comes last: a killed run, resumed or not, leaves none
// (the one of the earlier run gone), and the resumed run that completes the
// shard writes it again, for the file one run of the shard writes.
TEST(KilledRun, AShardLeavesItsCompanionOnlyOnceItsFileIsComplete) {
  TempDir dir;
  const std::string scans = LinkedScans(dir, 1500, 100);
  const std::string table = dir.File("shard-1.out");
  const std::string companion = table + ".shard";
  const std::vector<std::string> shard = {"--jobs", "2", "--format", "json", "--shard", "1/2", "--output", table,
                                          scans};
  ASSERT_EQ(RunMeasure(shard).status, 0);
  const std::string complete = ReadText(table);
  ASSERT_TRUE(fs::exists(companion));

  std::vector<std::string> resume = shard;
  resume.push_back("--resume");
  for (const bool resumed : {false, true}) {
    SCOPED_TRACE(resumed ? "resumed" : "from the start");
    if (resumed) {
      // A killed run's first four records, the third lost, and a record of
      // an input of the other shard (as a file of a run with another N has it).
      const std::vector<std::string> records = Records(complete, "\n");
      std::string other = records[0];
      other.replace(other.find("s0000.bmp"), 9, "s0001.bmp");
      const std::string kept = records[0] + records[1] + records[3] + other;
      WriteBytes(table, std::vector<uint8_t>(kept.begin(), kept.end()));
    }
    const pid_t pid = StartMeasure(resumed ? resume : shard, "/dev/null", dir.File("stdout"), dir.File("stderr"));
    ASSERT_GT(pid, 0);
    const bool started = WaitUntil([&] {
      if (resumed) return Records(ReadText(table), "\n").size() >= 10;
      const std::vector<std::string> temporary = TemporaryFilesIn(dir.Path().string());
      return !temporary.empty() && fs::file_size(temporary[0]) > 0;
    });
    ::kill(pid, SIGTERM);
    EXPECT_EQ(WaitForExit(pid), 143);
    ASSERT_TRUE(started);
    EXPECT_FALSE(fs::exists(companion));
  }
  ASSERT_LT(Records(ReadText(table), "\n").size(), 750u) << "not halfway";
  const CommandResult finished = RunMeasure(resume);
  EXPECT_EQ(finished.status, 0) << finished.err;
  EXPECT_EQ(ReadText(table), complete);
  EXPECT_TRUE(fs::exists(companion));
}

}  // namespace
}  // namespace vrn::test
