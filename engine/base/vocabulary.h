#pragma once
// The colour channels and the threshold methods: their numbers as the record
// stores them, and their names as the report and the batch command write and
// read them.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vrn {

// Channel numbers.
inline constexpr uint8_t kChannelRed = 1;
inline constexpr uint8_t kChannelGreen = 2;
inline constexpr uint8_t kChannelBlue = 3;

// Threshold methods.
inline constexpr uint8_t kMethodDiscriminant = 0;
inline constexpr uint8_t kMethodIntermean = 1;
inline constexpr uint8_t kMethodMinimumErr = 2;

// The byte of a stored blue, green, red pixel that holds channel 1..3.
inline constexpr int PixelByteOf(int channel) { return 3 - channel; }

// "Red", "Green", "Blue" for channels 1, 2, 3, as the report names them
// (empty for any other number).
std::string_view ChannelTitle(uint8_t channel);
// "red", "green", "blue", as the batch command names them (empty for any other number).
std::string_view ChannelName(uint8_t channel);
// "discriminant", "intermean", "minimumerr" (empty for any other number).
std::string_view MethodName(uint8_t method);

// The channel or method of a lower-case name; none for any other text.
std::optional<uint8_t> ChannelNamed(std::string_view name);
std::optional<uint8_t> MethodNamed(std::string_view name);

}  // namespace vrn
