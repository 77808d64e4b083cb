#pragma once
// The picture of a TIFF, PNG or JPEG file as a memory canvas, and a canvas
// written as a PNG file, for the marked pictures of --mark.

#include <string>

#include "engine/canvas.h"
#include "engine/picture_rows.h"

namespace vrn::cli {

// Decodes every row of `path` through `rows`, into `canvas` (the picture's
// size) unless it is null. False when a row cannot be decoded (rows.Problem()).
bool LoadPictureRows(PictureRows& rows, const std::string& path, MemoryCanvas* canvas);

// Writes `canvas` as an 8-bit RGB PNG to `path`, with the resolution (when
// the input stated one) in pixels per metre, through a registered temporary
// file in the same folder (removed when a signal ends the run) renamed into
// place. Returns an empty string, or the reason it failed.
std::string WriteMarkedPng(const std::string& path, const MemoryCanvas& canvas, const StoredResolution& resolution);

}  // namespace vrn::cli
