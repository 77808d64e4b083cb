/*
 * Turns one measurement into the strings shown for it, and holds the area and length arithmetic
 * behind them. MakeReportTexts computes the leaf area once, formats each figure into a
 * ReportTexts, and HistoryCells later picks ten of those strings in column order. The area
 * functions differ in where they round to double, so they are not interchangeable to the last bit.
 */
#include "engine/report/report_text.h"

#include <cmath>

#include "engine/base/file_names.h"
#include "engine/report/number_text.h"

namespace vrn {

const std::array<std::string, 10> kHistoryTitles = {"Files",   "dpi",     "LA",      "Color",   "R (avg)",
                                                     "R (non)", "G (avg)", "G (non)", "B (avg)", "B (non)"};

namespace {
constexpr long double kMillimetresPerInch = 25.4L;
}

double PixelAreaMm2(double dpi) {
  return static_cast<double>((kMillimetresPerInch / dpi) * (kMillimetresPerInch / dpi));
}

// The pixel area is already rounded to double before the product, so this rounds twice where
// ResolutionLeafArea rounds once.
double ReportLeafArea(double dpi, double leafPixels) {
  return static_cast<double>(static_cast<long double>(PixelAreaMm2(dpi)) * leafPixels);
}

namespace {

// Below 2^53 every whole number is a double.
constexpr double kExactWhole = 9007199254740992.0;

// Infinity passes this test and NaN does not; callers therefore need their own range checks.
bool IsWhole(double value) { return value == std::floor(value); }

}  // namespace

double AreaMm2(double pixels, double dpi) {
  // 645.16 / dpi^2 = 64516 / (100 dpi^2): two whole numbers, one division.
  const double halves = 2 * pixels;
  // Within these limits numerator and denominator are exact doubles, leaving the division as the
  // only rounding: 25240 pixels at 100 dpi give 50480 * 64516 / 2000000 = 1628.38384.
  if (IsWhole(dpi) && dpi >= 1 && dpi <= 32767 && IsWhole(halves) && std::fabs(halves) * 64516 < kExactWhole)
    return halves * 64516 / (200 * dpi * dpi);
  return static_cast<double>(static_cast<long double>(pixels) * 645.16L /
                             (static_cast<long double>(dpi) * static_cast<long double>(dpi)));
}

double LengthMm(double pixels, double dpi) {
  // Unlike in AreaMm2, a half pixel takes the long double path below.
  if (IsWhole(dpi) && dpi >= 1 && dpi <= 32767 && IsWhole(pixels) && std::fabs(pixels) * 254 < kExactWhole)
    return pixels * 254 / (10 * dpi);
  return static_cast<double>(static_cast<long double>(pixels) * kMillimetresPerInch / static_cast<long double>(dpi));
}

double ResolutionLeafArea(double dpi, double leafPixels) {
  return static_cast<double>((kMillimetresPerInch / dpi) * (kMillimetresPerInch / dpi) * leafPixels);
}

std::string LeafAreaCellText(double areaMm2) { return LeafAreaText(areaMm2) + " "; }
std::string LeafAreaLabelText(double areaMm2) { return LeafAreaText(areaMm2) + "  mm^2"; }

std::vector<std::string> ReportTexts::HistoryCells() const {
  // The order must match kHistoryTitles: leaf mean before non-leaf mean, channel by channel.
  return {files,          dpi,         leafAreaCell,   color,          leafMean[0],
          nonLeafMean[0], leafMean[1], nonLeafMean[1], leafMean[2],    nonLeafMean[2]};
}

ReportTexts MakeReportTexts(const Measurement& m, int historyRow) {
  ReportTexts texts;
  texts.files = std::to_string(historyRow) + ":" + ToUpperAscii(FileNamePart(m.path));
  texts.dpi = FormatFixed(m.dpi, 4, 0);
  const double area = ReportLeafArea(m.dpi, m.leafPixels);
  texts.leafAreaCell = LeafAreaCellText(area);
  texts.leafAreaLabel = LeafAreaLabelText(area);
  texts.leafPixels = WholeNumber(m.leafPixels) + " pixels";
  texts.nonLeafPixels = WholeNumber(m.nonLeafPixels) + " pixels";
  texts.threshold = std::to_string(m.threshold);
  texts.color = std::string(ChannelTitle(m.channel));
  for (std::size_t i = 0; i < 3; ++i) {
    // Width 6 holds up to "255.00", so shorter means line up on the right.
    texts.leafMean[i] = FormatFixed(m.leafMean[i], 6, 2);
    texts.leafSD[i] = FormatFixed(m.leafSD[i], 6, 2);
    texts.nonLeafMean[i] = FormatFixed(m.nonLeafMean[i], 6, 2);
    texts.nonLeafSD[i] = FormatFixed(m.nonLeafSD[i], 6, 2);
  }
  return texts;
}

}  // namespace vrn
