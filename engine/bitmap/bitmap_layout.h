#pragma once
// A bitmap's headers judged once: where its rows are stored and how long
// they are, or why the engine does not read the file.

#include <cstdint>

#include "engine/base/file_reader.h"
#include "engine/base/problem.h"
#include "engine/bitmap/bmp_format.h"

namespace vrn {

struct BitmapLayout {
  int32_t width = 0;
  int32_t height = 0;       // rows, top-down or not
  bool topDown = false;     // row 0 stored first
  int32_t pixelBytes = 3;   // 3, or 4 for a 32-bit file
  int32_t rowBytes = 0;     // bytes of a stored row, a multiple of 4
  int32_t dataOffset = 0;   // file offset of stored row 0
};

// File offset of the stored row that holds picture row y (y down from the top row).
inline int64_t StoredRowOffset(const BitmapLayout& layout, int64_t y) {
  const int64_t storedRow = layout.topDown ? y : int64_t{layout.height} - y - 1;
  return layout.dataOffset + storedRow * layout.rowBytes;
}

// The file size that holds stored rows up to and including the one of
// picture row y.
inline int64_t BytesThroughRow(const BitmapLayout& layout, int64_t y) {
  return StoredRowOffset(layout, y) + layout.rowBytes;
}

// The stored row of picture row y, read through the read-ahead block of
// `file`: where its bytes are (in the block, valid until the next read, or in
// `buffer` of layout.rowBytes bytes). nullptr when the file ends before the
// row does; the bytes that arrived are then in `buffer`.
const uint8_t* ReadStoredRow(FileReader& file, const BitmapLayout& layout, int64_t y, uint8_t* buffer);

// Reads the headers of the open `file` into `headers` (a file too short for
// them leaves the fields after its last byte as they were; that is found out
// at the first row read) and judges them for rows of at most `maxRowBytes`:
// kNone with `layout` set, or the first reason the file is not read, in the
// order pixel format, size, row length, pixel data offset. Raises InOutError
// when the system fails a read.
Reason JudgeBitmap(FileReader& file, BitmapHeaders& headers, int32_t maxRowBytes, BitmapLayout& layout);

// The reason with the detail the headers give it: the pixel format, the
// size, the pixel data offset against the headers or the file; given
// `maxRowBytes`, the widest picture of this pixel format a row holds.
Problem DescribeBitmapRefusal(Reason reason, const BitmapHeaders& headers, int64_t fileBytes,
                              int32_t maxRowBytes = 0);

}  // namespace vrn
