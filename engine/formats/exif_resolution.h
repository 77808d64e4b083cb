#pragma once
// The resolution of a JPEG file's EXIF block (internal to the engine).

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/formats/picture_rows.h"

namespace vrn {

// Reads XResolution, YResolution and ResolutionUnit of the first image
// directory of an APP1 block ("Exif\0\0" and a TIFF structure). Leaves
// `resolution` as it is when the block holds none of them.
// A resolution value for the reasons of a refusal: "300", "118.11".
std::string ResolutionNumber(double value);

void ReadExifResolution(const uint8_t* block, std::size_t size, StoredResolution& resolution);

}  // namespace vrn
