#pragma once
// The picture of a bitmap as a memory canvas, and a canvas written back as a
// 24-bit bottom-up bitmap, for the marked pictures of --mark.

#include <cstdint>
#include <string>

#include "engine/canvas.h"
#include "engine/leaf_analysis.h"

namespace vrn::cli {

// Copies the pixels of the bitmap `record` has just opened (OpenBitmap true)
// into `canvas`, which has the picture's size. Rows missing from a short file
// stay as the canvas holds them. Leaves the record's file open.
void LoadPicture(LeafAnalysis& record, MemoryCanvas& canvas);

// Writes `canvas` as an uncompressed 24-bit bottom-up bitmap to `path`,
// through a temporary file in the same folder renamed into place. Returns an
// empty string, or the reason it failed.
std::string WriteBitmap24(const std::string& path, const MemoryCanvas& canvas, int32_t xPelsPerMetre,
                          int32_t yPelsPerMetre);

}  // namespace vrn::cli
