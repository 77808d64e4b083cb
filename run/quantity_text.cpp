/*
 * Reads decimal numbers and areas with units from text, independently of the locale. ReadDecimal
 * and ReadArea share ReadLeadingDecimal, which reports where the number ends; the first demands
 * that nothing follows, the second takes the rest as the unit. Areas come out in square
 * millimetres or in pixels.
 */
#include "run/quantity_text.h"

#include <charconv>
#include <cmath>
#include <string>

namespace vrn::run {

namespace {

bool StartsNumber(char c) { return (c >= '0' && c <= '9') || c == '.'; }

// The decimal number at the start of `text` times 10^shift, rounded once,
// finite, and where it ends.
std::optional<double> ReadLeadingDecimal(std::string_view text, std::size_t& end, int shift = 0) {
  // from_chars alone would also read "inf", "nan" and "+-1".
  const std::size_t sign = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  // The size test also covers a lone sign, so text[sign] stays within the text.
  if (text.size() <= sign || !StartsNumber(text[sign])) return std::nullopt;
  // from_chars accepts a leading minus but no plus.
  const char* first = text.data() + (text[0] == '+' ? 1 : 0);
  double value = 0;
  const auto [stop, error] = std::from_chars(first, text.data() + text.size(), value, std::chars_format::general);
  if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
  // Measured from the start of the text, so a skipped plus is counted too.
  end = static_cast<std::size_t>(stop - text.data());
  if (shift != 0) {
    // The same digits with the exponent moved: 0.7 cm2 is 70 mm2 exactly, not 0.7 x 100.
    std::string digits(first, stop);
    const std::size_t e = digits.find_first_of("eE");
    long exponent = 0;
    if (e != std::string::npos) {
      // The exponent's plus has to be skipped as well: from_chars takes none for integers either.
      const auto [at, bad] = std::from_chars(digits.data() + e + 1 + (digits[e + 1] == '+'), digits.data() + digits.size(), exponent);
      if (bad != std::errc()) return std::nullopt;
      digits.resize(e);
    }
    // With a shift of 2, "0.7" becomes "0.7e2" and "7e-1" becomes "7e1"; both read as 70.
    digits += "e" + std::to_string(exponent + shift);
    const auto [shiftedEnd, shiftedError] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (shiftedError != std::errc() || !std::isfinite(value)) return std::nullopt;
  }
  return value;
}

}  // namespace

// Sets one limit and clears the other, so the two never hold values together.
void SetAreaLimit(const Area& area, std::optional<double>& mm2, std::optional<double>& px) {
  (area.pixels ? px : mm2) = area.value;
  (area.pixels ? mm2 : px).reset();
}

std::optional<double> ReadDecimal(std::string_view text) {
  std::size_t end = 0;
  const std::optional<double> value = ReadLeadingDecimal(text, end);
  if (!value || end != text.size()) return std::nullopt;
  return value;
}

// Reads the number twice: the first pass finds the unit, the second applies a shift of 2 if it is
// cm2. For "0.7cm2" the first stops at 3 and the second gives 70. On refusal `why` holds the
// reason and the accepted forms.
std::optional<Area> ReadArea(std::string_view text, bool pixelsAllowed, std::string& why) {
  const std::string units = pixelsAllowed ? "mm2, cm2, in2 or px" : "mm2, cm2 or in2";
  const std::string expected = "; expected a number and its unit, " + units + " (70mm2, 0.7cm2), a bare number mm2";
  const auto refuse = [&](const std::string& what) -> std::optional<Area> {
    why = what + expected;
    return std::nullopt;
  };
  std::size_t end = 0;
  const std::size_t sign = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (text.size() <= sign || !StartsNumber(text[sign])) return refuse("no number");
  if (!ReadLeadingDecimal(text, end)) return refuse("a number beyond the largest a double holds");
  const std::string_view unit = text.substr(end);
  const std::optional<double> number = ReadLeadingDecimal(text, end, unit == "cm2" ? 2 : 0);
  if (!number) return refuse("an area beyond the largest a double holds");
  if (*number < 0) return refuse("a negative area");
  Area area{*number, false};
  if (unit == "in2")
    area.value *= 25.4 * 25.4;
  else if (unit == "px" && pixelsAllowed)
    area.pixels = true;
  else if (unit == "px")
    return refuse("an area in pixels gives no scale");
  else if (!unit.empty() && unit != "mm2" && unit != "cm2")  // cm2 was read as mm2
    return refuse("unknown unit '" + std::string(unit) + "'");
  // The inch factor can overflow a number that was finite: 1e308in2 is refused here.
  if (!std::isfinite(area.value)) return refuse("an area beyond the largest a double holds");
  return area;
}

}  // namespace vrn::run
