#pragma once
// A picture already in memory, such as another program's array of pixels,
// measured as a bitmap with the same pixels is: its rows read where they lie,
// from the bottom row up, each turned into blue, green, red as it is asked for.

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/base/problem.h"
#include "engine/measure/opened_picture.h"

namespace vrn {

// Where the 8-bit samples of a picture in memory lie. Steps are in bytes and
// may be negative (a view that flips the picture).
struct PixelArray {
  const uint8_t* topLeft = nullptr;  // the first sample of the top row's first pixel
  int32_t width = 0;
  int32_t height = 0;
  int samples = 3;                   // per pixel: 1 grey, 3 red, green, blue, 4 the same and alpha (ignored)
  std::ptrdiff_t rowStep = 0;        // from a row to the one below it
  std::ptrdiff_t pixelStep = 0;      // from a pixel to the next on its right
  std::ptrdiff_t sampleStep = 1;     // from a sample to the next of its pixel
};

// Makes `picture` the picture of `pixels`, called `name` in its results:
// kNone, or why it cannot be measured (its size, or a sample layout other
// than 1, 3 or 4). The pixels are read in place, so they must outlive the
// measurements. A picture in memory states no resolution and is never marked.
Problem OpenMemoryPicture(const PixelArray& pixels, const std::string& name, OpenedPicture& picture);

}  // namespace vrn
