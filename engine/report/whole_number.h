#pragma once
// Reading of the resolution box's text as a whole number.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vrn {

// Leading blanks, an optional "+" or "-", then decimal digits or "$" and
// hexadecimal digits, and nothing after. Empty when the text does not read or
// its digits need more than 32 bits.
std::optional<int32_t> ReadWholeNumber(std::string_view text);

// The number of the resolution box: ReadWholeNumber checked against the 16-bit
// range (RangeError outside -32768..32767).
std::optional<int16_t> ReadResolution(std::string_view text);

}  // namespace vrn
