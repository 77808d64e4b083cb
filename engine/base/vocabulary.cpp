/*
 * Translates channel and method numbers to words and back through two constant tables, where an
 * entry's position stands for its number.
 */
#include "engine/base/vocabulary.h"

#include <array>

namespace vrn {

namespace {

struct Names {
  std::string_view title, name;
};
// Indexed by channel number - 1.
constexpr std::array<Names, 3> kChannels{{{"Red", "red"}, {"Green", "green"}, {"Blue", "blue"}}};
// Indexed by method number.
constexpr std::array<std::string_view, 3> kMethods{"discriminant", "intermean", "minimumerr"};

}  // namespace

// The range test must come before the index, since channel 0 would give index -1.
std::string_view ChannelTitle(uint8_t channel) {
  return channel >= kChannelRed && channel <= kChannelBlue ? kChannels[channel - 1].title : std::string_view();
}

std::string_view ChannelName(uint8_t channel) {
  return channel >= kChannelRed && channel <= kChannelBlue ? kChannels[channel - 1].name : std::string_view();
}

std::string_view MethodName(uint8_t method) { return method < kMethods.size() ? kMethods[method] : std::string_view(); }

// Compares exactly, case included: "red" gives 1 while "Red" finds nothing.
std::optional<uint8_t> ChannelNamed(std::string_view name) {
  for (uint8_t c = kChannelRed; c <= kChannelBlue; ++c)
    if (kChannels[c - 1].name == name) return c;
  return std::nullopt;
}

// Method 0 is a valid result, so test the optional itself, not the number in it.
std::optional<uint8_t> MethodNamed(std::string_view name) {
  for (std::size_t m = 0; m < kMethods.size(); ++m)
    if (kMethods[m] == name) return static_cast<uint8_t>(m);
  return std::nullopt;
}

}  // namespace vrn
