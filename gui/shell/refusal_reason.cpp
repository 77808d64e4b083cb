/*
 * Chooses the status bar's sentence from the record's last problem, adding picture sizes or pixel
 * counts where these explain more.
 */
#include "gui/shell/refusal_reason.h"

namespace vrn {

std::string RefusalReason(const LeafAnalysis& record) {
  const Problem& problem = record.PassProblem();
  switch (problem.reason) {
    case Reason::kRowTooLong: {
      // Bitmap rows are padded to 4 bytes, so the limit is first rounded down to a multiple of 4.
      // With MaxRowBytes 4510 and 24 bits, 4508 / 3 gives 1502. Depths below 8 bits would make the
      // divisor zero.
      const int64_t widest = record.MaxRowBytes / 4 * 4 / (record.InfoHeader.biBitCount / 8);
      return std::to_string(record.InfoHeader.biWidth) + " pixels wide: the program measures pictures up to " +
             std::to_string(widest) + " pixels wide; vrn-measure measures it";
    }
    case Reason::kCannotOpen: return problem.Text();
    // The batch command calls it an invalid header, with the offset.
    case Reason::kDataOffset: return "invalid pixel data offset";
    case Reason::kShortFile: return "the file ends before its last row";
    case Reason::kClassEmpty:
      if (record.LeafCount > 0 && record.NonLeafCount == 0) return "every pixel of the selection is leaf";
      if (record.LeafCount == 0 && record.NonLeafCount > 0) return "no pixel of the selection is leaf";
      return "the selection covers no pixel of the picture";
    default: return ReasonText(problem.reason);
  }
}

}  // namespace vrn
