#pragma once
// Where the passes get the rows of a picture: a bitmap's stored rows, or a
// decoder of another file format. A pass opens the source, asks for the
// rows of its region one at a time in the source's direction, and closes it.

#include <cstdint>
#include <string>

#include "engine/base/problem.h"

namespace vrn {

class RowSource {
 public:
  virtual ~RowSource() = default;

  // Opens the picture of `path` for one pass. False when it cannot be read.
  virtual bool Open(const std::string& path) = 0;
  // Size of the picture opened last.
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  // True when the rows are asked for from the region's bottom row up, false
  // when from its top row down.
  virtual bool UpwardRows() const = 0;
  // Bytes of one pixel of a row: 3, or 4 in a 32-bit bitmap.
  virtual int PixelBytes() const { return 3; }
  // Row y of the picture, Width() pixels of blue, green, red bytes (and a
  // fourth byte in a 32-bit bitmap). y goes one row at a time in the source's
  // direction, starting anywhere. nullptr when the row cannot be read.
  virtual const uint8_t* Row(int y) = 0;
  // Whether the source holds rows it can hand as they are, red, green, blue
  // (a picture in memory), sparing a copy of each.
  virtual bool HoldsRedFirstRows() const { return false; }
  // Asks for rows as the source holds them where it can hand them so, which
  // RedFirst then tells. A pass that reads each channel at the byte RedFirst
  // gives asks for them; false asks for blue, green, red again.
  virtual void HandRowsAsHeld(bool asHeld) { (void)asHeld; }
  // Whether Row gives red, green, blue rather than blue, green, red.
  virtual bool RedFirst() const { return false; }
  // Row y as Row would give it, read apart from the pass's walk, which stays
  // where it was: for a glance at a few rows before a pass, where reading
  // them costs little (a bitmap's file, rows in memory). nullptr where it
  // would cost a decode, or the row cannot be read whole. Valid until the
  // next call.
  virtual const uint8_t* RowApart(int y) {
    (void)y;
    return nullptr;
  }
  // Ends the pass. Closing a closed source does nothing.
  virtual void Close() = 0;
  // Why the last Open or Row failed.
  virtual Problem Failure() const = 0;
};

}  // namespace vrn
