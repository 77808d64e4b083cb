#pragma once
// The number texts of the report, the resolution box and the history export.

#include <string>

namespace vrn {

// Fixed-point text with exactly `decimals` decimals (no point when 0), rounded
// to nearest with exact ties away from zero, right-aligned with leading blanks
// to at least `width` characters and never cut: FormatFixed(87.25, 6, 2) is " 87.25".
std::string FormatFixed(double value, int width, int decimals);

// A count as a whole number, truncated toward zero, without blanks.
std::string WholeNumber(double value);

// The leaf area text: two decimals, no leading blanks ("645.16", "0.50").
std::string LeafAreaText(double areaMm2);

}  // namespace vrn
