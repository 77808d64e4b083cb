// --files-from on lists no path list is: endless (/dev/zero, with or without
// --null), a line longer than any path, NUL-ended paths without --null.
// Each is refused, exit 2, with its reason, and never fills memory.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/run_command.h"
#include "tests/support/bitmap_fixture.h"

namespace vrn::test {
namespace {

void WriteText(const std::string& path, const std::string& text) {
  WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

TEST(FilesFrom, AnEndlessListALineLongerThanAPathOrNulsInALineAreRefused) {
  TempDir dir;
  const std::string scan = WriteBitmap(dir.File("a.bmp"), LeafScene(20, 20)).string();
  const std::string tooLong(4096, 'x');
  WriteText(dir.File("long-line"), scan + "\n" + tooLong + "\n");
  WriteText(dir.File("long-entry"), scan + '\0' + std::string(300, '\0') + tooLong + '\0');
  WriteText(dir.File("nul-ended"), scan + '\0' + scan + '\0');
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string list;
    std::string reason;
  };
  const Case cases[] = {
      {"/dev/zero as lines", {}, "/dev/zero",
       "line 1 holds a NUL byte: no path does (a list of NUL-ended paths needs --null)"},
      {"/dev/zero as NUL-ended paths", {"--null"}, "/dev/zero", "is larger than 2 GiB: no list of paths is"},
      {"a line longer than any path", {}, dir.File("long-line"), "line 2 is longer than 4095 bytes: no path is"},
      {"an entry longer than any path", {"--null"}, dir.File("long-entry"),
       "entry 302 is longer than 4095 bytes: no path is"},
      {"NUL-ended paths read as lines", {}, dir.File("nul-ended"),
       "line 1 holds a NUL byte: no path does (a list of NUL-ended paths needs --null)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--format", "json", "--files-from", c.list});
    const CommandResult result = RunMeasureWithin(args, 120);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "vrn-measure: " + c.list + ": " + c.reason + "\n");
  }

  // The longest path there can be, 4095 bytes, is measured: a.bmp behind a run of slashes.
  const std::string longest = dir.Path().string() + std::string(4096 - scan.size(), '/') + "a.bmp";
  ASSERT_EQ(longest.size(), 4095u);
  WriteText(dir.File("longest"), longest + "\n");
  const CommandResult measured = RunMeasureWithin({"--format", "json", "--files-from", dir.File("longest")}, 120);
  EXPECT_EQ(measured.status, 0) << measured.err;
  EXPECT_NE(measured.out.find("\"ok\":true"), std::string::npos) << measured.out;
}

}  // namespace
}  // namespace vrn::test
