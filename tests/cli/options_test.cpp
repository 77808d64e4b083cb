// The resolution reading of --dpi, which follows the program's resolution box.

#include <gtest/gtest.h>

#include "engine/whole_number.h"

namespace vrn {
namespace {

// Runs ReadWholeNumber over a table of texts, each paired with the exact number it must give or
// with no value.
TEST(ReadWholeNumber, ReadsLikeTheResolutionBox) {
  // Leading spaces pass, but a tab, a trailing space or a space after the sign is refused.
  // Hexadecimal wraps to 32 bits, so $FFFFFFFF is -1, while decimal 2147483648 is refused.
  const std::vector<std::pair<std::string, std::optional<int32_t>>> cases = {
      {"200", 200},        {" 200", 200},      {"   +7", 7},         {"-5", -5},
      {"$C8", 200},        {"$c8", 200},       {"-$10", -16},       {"$FFFFFFFF", -1},
      {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt}, {"9999999999", std::nullopt}, {"$100000000", std::nullopt},
      {"200 ", std::nullopt}, {"2OO", std::nullopt}, {"", std::nullopt}, {"   ", std::nullopt},
      {"+", std::nullopt},  {"$", std::nullopt},  {"0x10", std::nullopt}, {"1e3", std::nullopt},
      {"\t5", std::nullopt}, {"- 5", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ReadWholeNumber(text), expected) << "'" << text << "'";
}

}  // namespace
}  // namespace vrn
