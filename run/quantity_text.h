#pragma once
// Areas and resolutions as a user writes them: "0.7cm2", "70mm2", "500px",
// "1in2", "99.907". The command, the bindings and the scans window read
// them here, so a text means the same to each.

#include <optional>
#include <string>
#include <string_view>

namespace vrn::run {

// An area in square millimetres, or in pixels when `pixels`.
struct Area {
  double value = 0;
  bool pixels = false;
};

// A decimal number followed by a unit: mm2, cm2 (100 mm2), in2 (645.16 mm2)
// or px (pixels, when `pixelsAllowed`); a bare number is mm2. None for
// anything else, with `why` saying what is wrong and what is expected: no
// number, another unit ("cm"), a negative area, or one beyond a double.
std::optional<Area> ReadArea(std::string_view text, bool pixelsAllowed, std::string& why);

// A least or greatest leaf area set to `area`, in mm2 or in pixels; the
// limit in the other unit is dropped.
void SetAreaLimit(const Area& area, std::optional<double>& mm2, std::optional<double>& px);

// A decimal number and nothing else, finite; none otherwise ("inf", "1e400", "0x10").
std::optional<double> ReadDecimal(std::string_view text);

}  // namespace vrn::run
