// Writes the sample scan (see sample_scan.h) as a 24-bit bitmap.
// Usage: make_sample_scan [output.bmp]   (default samples/leaves.bmp)

#include <cstdio>
#include <fstream>
#include <iostream>

#include "tools/sample_scan.h"

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "samples/leaves.bmp";
  const vrn::sample::SampleScan scan = vrn::sample::DrawSampleScan();
  const std::vector<uint8_t> bytes = vrn::sample::EncodeSampleBitmap(scan);
  // Binary mode keeps Windows from expanding each 0x0A byte in the pixels to two bytes.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the single check below catches a late write error as well as a
  // failed open, for instance when the output folder does not exist.
  out.close();
  if (!out) {
    std::cerr << "make_sample_scan: cannot write " << path << "\n";
    return 1;
  }
  std::cout << path << ": " << scan.width << " x " << scan.height << " pixels, " << bytes.size() << " bytes, "
            << scan.leafPixels << " leaf pixels drawn\n";
  return 0;
}
