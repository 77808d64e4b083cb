// Writes the pictures the Python package's tests measure into the folder
// given: one leaf scene in every format the command reads, a grey and an
// unreadable one, with the project's own fixture writers.
#include <cstdio>
#include <filesystem>

#include "tests/support/picture_files.h"

using namespace vrn::test;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_fixtures FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  const TestPicture scene = LeafScene(60, 40);
  // The leaf scene with a leaf cut by the left edge and one with a hole.
  TestPicture edged = scene;
  edged.Fill(0, 30, 4, 36, {30, 100, 30});
  edged.Fill(20, 2, 30, 10, {30, 100, 30});
  edged.Fill(24, 5, 26, 7, {240, 242, 238});
  WriteBitmap(folder / "scene.bmp", edged);
  BitmapOptions topDown32;
  topDown32.bitCount = 32;
  topDown32.topDown = true;
  topDown32.pixelsPerMetre = 11811;
  WriteBitmap(folder / "scene32.bmp", edged, topDown32);
  WriteTiff(folder / "scene.tif", edged, {.compression = 5, .resolution = Resolution{}});
  WritePng(folder / "scene.png", edged, {.samples = Samples::kRgba8});
  WritePng(folder / "grey.png", edged, {.samples = Samples::kGrey8, .resolution = Resolution{11811, 11811, 1}});
  WriteJpeg(folder / "scene.jpg", edged, {.jfifDensity = Resolution{}});
  WriteBytes(folder / "broken.bmp", {'B', 'M', 1, 2, 3});
  return 0;
}
