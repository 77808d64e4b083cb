// Hostile file names on stderr: a name can neither forge a line nor reach the
// terminal as a control sequence, and two names never read the same. Names
// of the longest legal length can be marked.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli/terminal_text.h"
#include "tests/cli/run_command.h"
#include "tests/support/bitmap_fixture.h"

namespace vrn::test {
namespace {

namespace fs = std::filesystem;

TEST(QuotedName, EscapesControlBytesAndBytesThatAreNotUtf8) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"leaf 01.bmp", "leaf 01.bmp"},
      {"feuille-été.bmp", "feuille-été.bmp"},
      {"say \"hi\".bmp", "say \"hi\".bmp"},
      {"a\nvrn-measure: b.bmp: ok", "\"a\\nvrn-measure: b.bmp: ok\""},
      {"\x1b[31mred.bmp", "\"\\x1b[31mred.bmp\""},
      {"tab\there\r.bmp", "\"tab\\there\\r.bmp\""},
      {"back\\slash.bmp", "\"back\\\\slash.bmp\""},
      {"quote\"and\nline", "\"quote\\\"and\\nline\""},
      {"latin1-\xe9t\xe9.bmp", "\"latin1-\\xe9t\\xe9.bmp\""},
      {"cut-\xc3", "\"cut-\\xc3\""},
      {"overlong-\xc0\xaf", "\"overlong-\\xc0\\xaf\""},
      {"surrogate-\xed\xa0\x80", "\"surrogate-\\xed\\xa0\\x80\""},
      {"c1-\xc2\x9b" "2J", "\"c1-\\xc2\\x9b2J\""},
      {"del-\x7f", "\"del-\\x7f\""},
      {std::string("nul-\0-byte", 10), "\"nul-\\x00-byte\""},
  };
  std::set<std::string> shown;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(cli::QuotedName(c.name), c.shown);
    shown.insert(cli::QuotedName(c.name));
  }
  // Different names, different texts: the escaped form of a name and the
  // name written as that escape.
  EXPECT_NE(cli::QuotedName("a\nb"), cli::QuotedName("a\\nb"));
  EXPECT_NE(cli::QuotedName("\"a\\nb\""), cli::QuotedName("a\nb"));
  EXPECT_EQ(shown.size(), cases.size());
  EXPECT_EQ(cli::EscapedText("no such\nfile"), "no such\\nfile");
}

TEST(HostileNames, EachFailedFileGivesOneStderrLineWithItsNameEscaped) {
  TempDir dir;
  const std::string forged = dir.File("x\nvrn-measure: y.bmp: done");
  const std::string escape = dir.File("\x1b]0;title\x07.bmp");
  const std::string latin1 = dir.File("caf\xe9.bmp");
  for (const std::string& path : {forged, escape, latin1}) WriteBytes(path, {'B', 'M', 1});
  const CommandResult result = RunMeasure({forged, escape, latin1});
  EXPECT_EQ(result.status, 1);
  const std::string folder = dir.Path().string();
  EXPECT_EQ(result.err,
            "vrn-measure: \"" + folder + "/x\\nvrn-measure: y.bmp: done\": not a bitmap: shorter than its 54-byte header\n"
            "vrn-measure: \"" + folder + "/\\x1b]0;title\\a.bmp\": not a bitmap: shorter than its 54-byte header\n"
            "vrn-measure: \"" + folder + "/caf\\xe9.bmp\": not a bitmap: shorter than its 54-byte header\n");
}

TEST(LongNames, AScanWithTheLongestLegalNameIsMarked) {
  TempDir dir;
  const std::string name = std::string(251, 'n') + ".bmp";  // 255 bytes, the most a name may have
  const std::string input = WriteBitmap(dir.File(name), LeafScene(30, 20, 2)).string();
  const std::string marks = dir.File("marks");
  const CommandResult result = RunMeasure({"--mark", "fill", "--out", marks, input});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(fs::exists(marks + "/" + name));
  EXPECT_EQ(std::distance(fs::directory_iterator(marks), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace vrn::test
