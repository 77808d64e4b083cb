/*
 * Gathers files during a run and reports them together in one line on the given stream, naming the
 * first few and counting the rest.
 */
#include "cli/resolution_note.h"

#include <cmath>

#include "cli/terminal_text.h"

namespace vrn::cli {

namespace {

constexpr std::size_t kNamed = 5;  // files the note names; the others it counts

std::string TwoDecimals(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

}  // namespace

void WholePerCentimetreNote::Add(const std::string& path, double dpi) { files_.push_back({path, dpi}); }

void WholePerCentimetreNote::WriteTo(std::FILE* err) const {
  if (files_.empty()) return;
  std::string text = "vrn-measure: note: the resolution of " + std::to_string(files_.size()) +
                     (files_.size() == 1 ? " file is" : " files is") +
                     " a whole number of dots per centimetre, kept as read:";
  for (std::size_t i = 0; i < files_.size() && i < kNamed; ++i) {
    const File& file = files_[i];
    // For 99.06 dpi this gives 39 per cm (99.06 / 2.54), "99.06 dpi" and the suggestion --dpi 99.
    text += (i == 0 ? " " : "; ") + QuotedName(file.path) + " " +
            std::to_string(std::lround(file.dpi / 2.54)) + " per cm, " + TwoDecimals(file.dpi) + " dpi (--dpi " +
            std::to_string(std::lround(file.dpi)) + " gives the nearest whole dpi)";
  }
  // With seven files, five are named and the line ends in "; and 2 more".
  if (files_.size() > kNamed) text += "; and " + std::to_string(files_.size() - kNamed) + " more";
  std::fputs((text + "\n").c_str(), err);
}

}  // namespace vrn::cli
