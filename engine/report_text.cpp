/*
 * Builds the report strings straight from a LeafAnalysis record and the picture's path.
 * MakeReportTexts reads the record without changing it, passes the area and counts through the
 * number formatters and fills a ReportTexts, from which HistoryCells takes the table row. The
 * record should come from a pass that succeeded, because Segment keeps plain sums in NonLeafMean
 * and NonLeafSD until its closing steps.
 */
#include "engine/report_text.h"

#include "engine/file_names.h"
#include "engine/number_text.h"

namespace vrn {

const std::array<std::string, 10> kHistoryTitles = {"Files",   "dpi",     "LA",      "Color",   "R (avg)",
                                                     "R (non)", "G (avg)", "G (non)", "B (avg)", "B (non)"};

namespace {
constexpr long double kMillimetresPerInch = 25.4L;
}

double PixelAreaMm2(double dpi) {
  return static_cast<double>((kMillimetresPerInch / dpi) * (kMillimetresPerInch / dpi));
}

// Rounds twice, once for the pixel area and once for the product; ResolutionLeafArea rounds once,
// so merging the two could change the last bits of a result.
double ReportLeafArea(double dpi, double leafCount) {
  return static_cast<double>(static_cast<long double>(PixelAreaMm2(dpi)) * leafCount);
}

double ResolutionLeafArea(double dpi, double leafCount) {
  return static_cast<double>((kMillimetresPerInch / dpi) * (kMillimetresPerInch / dpi) * leafCount);
}

// A channel outside the three gives an empty text, not an error, so the history row keeps its ten
// cells.
std::string ChannelName(uint8_t channel) {
  switch (channel) {
    case kChannelRed: return "Red";
    case kChannelGreen: return "Green";
    case kChannelBlue: return "Blue";
    default: return std::string();
  }
}

std::string LeafAreaCellText(double areaMm2) { return LeafAreaText(areaMm2) + " "; }
std::string LeafAreaLabelText(double areaMm2) { return LeafAreaText(areaMm2) + "  mm^2"; }

std::vector<std::string> ReportTexts::HistoryCells() const {
  // Leaf and non-leaf means alternate by channel, as the titles in kHistoryTitles do; change both
  // together.
  return {files,          dpi,         leafAreaCell,   color,          leafMean[0],
          nonLeafMean[0], leafMean[1], nonLeafMean[1], leafMean[2],    nonLeafMean[2]};
}

ReportTexts MakeReportTexts(const LeafAnalysis& record, const std::string& path, int historyRow) {
  ReportTexts texts;
  texts.files = std::to_string(historyRow) + ":" + ToUpperAscii(FileNamePart(path));
  texts.dpi = FormatFixed(record.ScanDpi, 4, 0);
  const double area = ReportLeafArea(record.ScanDpi, record.LeafCount);
  texts.leafAreaCell = LeafAreaCellText(area);
  texts.leafAreaLabel = LeafAreaLabelText(area);
  texts.leafPixels = WholeNumber(record.LeafCount) + " pixels";
  texts.nonLeafPixels = WholeNumber(record.NonLeafCount) + " pixels";
  texts.threshold = std::to_string(record.Threshold);
  texts.color = ChannelName(record.Channel);
  // The record numbers its channels from 1 and the texts from 0, so red moves from index 1 to 0.
  for (int c = 1; c <= 3; ++c) {
    texts.leafMean[c - 1] = FormatFixed(record.LeafMean[c], 6, 2);
    texts.leafSD[c - 1] = FormatFixed(record.LeafSD[c], 6, 2);
    texts.nonLeafMean[c - 1] = FormatFixed(record.NonLeafMean[c], 6, 2);
    texts.nonLeafSD[c - 1] = FormatFixed(record.NonLeafSD[c], 6, 2);
  }
  return texts;
}

}  // namespace vrn
