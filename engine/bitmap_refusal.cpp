/*
 * Maps each refusal to a fixed phrase held in a string literal, so the pointer stays valid and
 * must not be freed.
 */
#include "engine/bitmap_refusal.h"

namespace vrn {

const char* RefusalText(BitmapRefusal refusal) {
  // There is no default case, so compilers that check enum switches can report a refusal added
  // without a text.
  switch (refusal) {
    case BitmapRefusal::kNone: return "opened";
    case BitmapRefusal::kEmptyPath: return "cannot be opened: empty path";
    case BitmapRefusal::kCannotOpen: return "cannot be opened";
    case BitmapRefusal::kFolder: return "cannot be opened: it is a folder";
    case BitmapRefusal::kNotRegularFile: return "cannot be opened: not a regular file";
    case BitmapRefusal::kPixelFormat: return "not a 24- or 32-bit bitmap";
    case BitmapRefusal::kInvalidSize: return "invalid bitmap header";
    case BitmapRefusal::kRowTooLong: return "rows longer than the row buffer";
    case BitmapRefusal::kDataOffset: return "invalid pixel data offset";
    case BitmapRefusal::kDataInHeaders: return "pixel data offset inside the headers";
    case BitmapRefusal::kDataPastEnd: return "pixel data offset past the end of the file";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "";
}

}  // namespace vrn
