#pragma once
// A marked picture held in memory, written as a PNG file for --mark.

#include <string>

#include "engine/base/canvas.h"
#include "engine/base/problem.h"
#include "engine/formats/picture_rows.h"

namespace vrn::run {

// Writes `canvas` as an 8-bit RGB PNG to `path`, with the resolution (when
// the input stated one) in pixels per metre, through a registered temporary
// file in the same folder (removed when a signal ends the run) renamed into
// place.
Problem WriteMarkedPng(const std::string& path, const MemoryCanvas& canvas, const StoredResolution& resolution);

}  // namespace vrn::run
