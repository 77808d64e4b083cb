#pragma once
// The texts of one measurement's report, as the Results page and a history
// row show them. The program's report and the batch command's CSV both use
// these, so that the two always write the same cells.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/measurement.h"
#include "engine/base/vocabulary.h"

namespace vrn {

// Titles of the history table's ten columns.
extern const std::array<std::string, 10> kHistoryTitles;

// Area of one pixel in mm^2 at `dpi`: (25.4 / dpi) x (25.4 / dpi).
double PixelAreaMm2(double dpi);
// The report's leaf area: the stored pixel area times the leaf count.
double ReportLeafArea(double dpi, double leafPixels);
// The resolution box's leaf area: the same product in one formula.
double ResolutionLeafArea(double dpi, double leafPixels);

// The tables' figures: `pixels` (a multiple of a half) in mm2 at `dpi`, and a
// length of `pixels` in mm, each rounded once from the exact pixels x 645.16
// / dpi^2 and pixels x 25.4 / dpi where the dpi is whole, so that an exact
// decimal prints as one (25,240 pixels at 100 dpi are 1628.38384 mm2). The
// report keeps its own arithmetic (ReportLeafArea).
double AreaMm2(double pixels, double dpi);
double LengthMm(double pixels, double dpi);

// The leaf area as the history's "LA" cell shows it ("645.16 ") and as the
// Results page's label shows it ("645.16  mm^2").
std::string LeafAreaCellText(double areaMm2);
std::string LeafAreaLabelText(double areaMm2);

struct ReportTexts {
  std::string files;         // "3:LEAF01.BMP"
  std::string dpi;           // " 100"
  std::string leafAreaCell;  // "645.16 "
  std::string leafAreaLabel; // "645.16  mm^2"
  std::string leafPixels;    // "10000 pixels"
  std::string nonLeafPixels;
  std::string threshold;     // "117"
  std::string color;         // "Blue"
  // Index 0 red, 1 green, 2 blue; each Fixed(6, 2).
  std::array<std::string, 3> leafMean, leafSD, nonLeafMean, nonLeafSD;

  // The ten cells of the history row, in column order.
  std::vector<std::string> HistoryCells() const;
};

// The report of a measurement, for history row `historyRow`.
ReportTexts MakeReportTexts(const Measurement& measurement, int historyRow);

}  // namespace vrn
