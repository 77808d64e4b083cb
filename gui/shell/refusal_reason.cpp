#include "gui/shell/refusal_reason.h"

#include <cstdint>
#include <cstring>

#include "engine/bitmap_refusal.h"
#include "engine/canvas.h"
#include "engine/errors.h"

namespace vrn {

namespace {

std::string ReasonFromTheFile(const LeafAnalysis& record, const std::string& path) {
  // The headers as the engine judges them, on a record of the same capacity
  // that paints nothing and shows no message.
  NullCanvas noMarks;
  SilentNotifier quiet;
  LeafAnalysis probe(noMarks, quiet, record.MaxRowBytes);
  const BitmapRefusal refusal = probe.OpenBitmapWithReason(path);
  if (refusal == BitmapRefusal::kRowTooLong) {
    const int64_t widest = record.MaxRowBytes / 4 * 4 / (probe.InfoHeader.biBitCount / 8);
    return std::to_string(probe.InfoHeader.biWidth) + " pixels wide: the program measures pictures up to " +
           std::to_string(widest) + " pixels wide; vrn-measure measures it";
  }
  if (refusal == BitmapRefusal::kCannotOpen)
    return std::string(RefusalText(refusal)) + ": " + std::strerror(probe.BmpFile.OpenErrno());
  if (refusal != BitmapRefusal::kNone) return RefusalText(refusal);

  const int64_t end = int64_t{probe.DataOffset} + int64_t{probe.PictureHeight()} * probe.RowBytes;
  if (probe.BmpFile.Size() < end) return "the file ends before its last row";
  // The rows were all there: a class came out empty.
  if (record.LeafCount > 0 && record.NonLeafCount == 0) return "every pixel of the selection is leaf";
  if (record.LeafCount == 0 && record.NonLeafCount > 0) return "no pixel of the selection is leaf";
  return "the selection covers no pixel of the picture";
}

}  // namespace

std::string RefusalReason(const LeafAnalysis& record, const std::string& path) {
  // Finding the reason must not turn a silent refusal into an error box.
  try {
    return ReasonFromTheFile(record, path);
  } catch (const RunTimeError&) {
    return "the file cannot be read";
  }
}

}  // namespace vrn
