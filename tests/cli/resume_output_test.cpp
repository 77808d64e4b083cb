// --resume on an output that is not a regular file: it reads the records
// there back and cuts the file to them, which a device or a FIFO cannot give.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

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

}  // namespace
}  // namespace vrn::test
