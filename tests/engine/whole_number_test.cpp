// Reading the resolution box's text, and --dpi of the batch command, as a whole number.

#include <gtest/gtest.h>

#include <optional>

#include "engine/base/errors.h"
#include "engine/report/whole_number.h"

namespace vrn {
namespace {

// Runs ReadWholeNumber over a table of accepted and refused texts, then checks ReadResolution at
// the limits of 16 bits. Refused text gives an empty optional.
TEST(WholeNumberReading, Cases) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  };
  // A $ after the optional sign marks hexadecimal: $C8 is 12 * 16 + 8 = 200. Eight hex digits fill
  // all 32 bits, so $FFFFFFFF reads as -1, while $100000000 is too long. Leading spaces are
  // accepted; a tab, or a space after the sign or the number, is not.
  const Case cases[] = {
      {"200", 200},           {" 200", 200},          {"   7", 7},         {"+12", 12},
      {"-5", -5},             {"$C8", 200},           {"$c8", 200},       {"-$10", -16},
      {"0", 0},               {"007", 7},             {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN}, {"$7FFFFFFF", INT32_MAX}, {"$FFFFFFFF", -1},
      {"200 ", std::nullopt}, {"2OO", std::nullopt},  {"", std::nullopt}, {"   ", std::nullopt},
      {"+", std::nullopt},    {"-", std::nullopt},    {"$", std::nullopt}, {"$G", std::nullopt},
      {"1.5", std::nullopt},  {"\t5", std::nullopt},  {"+ 5", std::nullopt}, {"$ 5", std::nullopt},
      {"2147483648", std::nullopt}, {"-2147483649", std::nullopt}, {"9999999999", std::nullopt},
      {"$100000000", std::nullopt}, {"12a", std::nullopt}, {"   +7", 7},          {"0x10", std::nullopt},
      {"1e3", std::nullopt},  {"- 5", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadWholeNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(WholeNumberReading, ResolutionRange) {
  EXPECT_EQ(ReadResolution("32767"), int16_t{32767});
  EXPECT_EQ(ReadResolution("-32768"), int16_t{-32768});
  EXPECT_THROW(ReadResolution("32768"), RangeError);
  EXPECT_THROW(ReadResolution("40000"), RangeError);
  EXPECT_THROW(ReadResolution("-40000"), RangeError);
  // Too large even for 32 bits, so it counts as no number, whereas 32768 is a number out of range
  // and throws.
  EXPECT_EQ(ReadResolution("9999999999"), std::nullopt);
}

}  // namespace
}  // namespace vrn
