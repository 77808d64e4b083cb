#include "engine/report/report_text.h"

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

double ReportLeafArea(double dpi, double leafPixels) {
  return static_cast<double>(static_cast<long double>(PixelAreaMm2(dpi)) * leafPixels);
}

double ResolutionLeafArea(double dpi, double leafPixels) {
  return static_cast<double>((kMillimetresPerInch / dpi) * (kMillimetresPerInch / dpi) * leafPixels);
}

std::string LeafAreaCellText(double areaMm2) { return LeafAreaText(areaMm2) + " "; }
std::string LeafAreaLabelText(double areaMm2) { return LeafAreaText(areaMm2) + "  mm^2"; }

std::vector<std::string> ReportTexts::HistoryCells() const {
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
    texts.leafMean[i] = FormatFixed(m.leafMean[i], 6, 2);
    texts.leafSD[i] = FormatFixed(m.leafSD[i], 6, 2);
    texts.nonLeafMean[i] = FormatFixed(m.nonLeafMean[i], 6, 2);
    texts.nonLeafSD[i] = FormatFixed(m.nonLeafSD[i], 6, 2);
  }
  return texts;
}

}  // namespace vrn
