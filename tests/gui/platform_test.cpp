// The platform layer: the dialogs' filters and the error guard.
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/base/errors.h"
#include "tests/support/scripted_platform.h"

namespace vrn::test {
namespace {

// Checks that a dialog filter lists its pattern a second time in lower case, unless that changes
// nothing, as with "*", and that RunGuarded turns each exception thrown here into one error box,
// which the scripted platform records in order.
TEST(DialogFilterTest, AddsTheLowerCasePattern) {
  EXPECT_EQ(DialogFilter("bmp", "*.BMP"), "bmp (*.BMP *.bmp)");
  EXPECT_EQ(DialogFilter("Test", "*.TXT"), "Test (*.TXT *.txt)");
  EXPECT_EQ(DialogFilter("all", "*"), "all (*)");
}

TEST(RunGuardedTest, ErrorsEndInTheErrorBox) {
  ScriptedPlatform platform;
  int steps = 0;
  RunGuarded(platform, nullptr, [&] { ++steps; });
  EXPECT_EQ(steps, 1);
  EXPECT_TRUE(platform.shown.empty());

  RunGuarded(platform, nullptr, [&] {
    ++steps;
    throw DivisionByZero();
    ++steps;
  });
  RunGuarded(platform, nullptr, [] { throw std::runtime_error("Cannot load the picture x.bmp: Unsupported"); });
  // An int is not a std::exception and carries no message, so the box must fall back to a fixed
  // text instead of letting the throw escape.
  RunGuarded(platform, nullptr, [] { throw 42; });
  EXPECT_EQ(steps, 2);
  ASSERT_EQ(platform.shown.size(), 3u);
  EXPECT_EQ(platform.shown[0].text, "Floating point division by zero");
  EXPECT_EQ(platform.shown[1].text, "Cannot load the picture x.bmp: Unsupported");
  EXPECT_EQ(platform.shown[2].text, "Unknown error");
  for (const auto& box : platform.shown) {
    EXPECT_EQ(box.kind, ScriptedPlatform::Shown::kError);
    EXPECT_EQ(box.caption, "VRN");
  }
}

}  // namespace
}  // namespace vrn::test
