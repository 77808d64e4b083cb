/*
 * Parses typed text from left to right in a single pass. ReadWholeNumber takes each digit's value
 * from DigitValue and gives up at the first character that is no digit, so trailing blanks are
 * refused too. ReadResolution then narrows the number to 16 bits.
 */
#include "engine/report/whole_number.h"

#include "engine/base/errors.h"

namespace vrn {

namespace {

int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<int32_t> ReadWholeNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < text.size() && text[i] == '$') {
    hex = true;
    ++i;
  }
  // Blanks, a sign or "$" with no digit after them give no number rather than zero.
  if (i == text.size()) return std::nullopt;
  // Decimal digits must fit a 32-bit signed number (with its sign); hexadecimal
  // ones fill 32 bits and are read as a signed pattern, so "$FFFFFFFF" is -1.
  const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i], hex);
    if (digit < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    // Checked after each digit, so value is at most 0xFFFFFFFF before the next step and the
    // multiplication cannot overflow 64 bits.
    if (value > limit) return std::nullopt;
  }
  int64_t number = hex ? static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(value)))
                       : static_cast<int64_t>(value);
  // "-$FFFFFFFF" is first read as -1 and becomes 1 here.
  if (negative) number = -number;
  if (number < INT32_MIN || number > INT32_MAX) return std::nullopt;  // "-$80000000" wraps in 32 bits
  return static_cast<int32_t>(number);
}

std::optional<int16_t> ReadResolution(std::string_view text) {
  const auto number = ReadWholeNumber(text);
  if (!number) return std::nullopt;
  return ToInt16(*number);
}

}  // namespace vrn
