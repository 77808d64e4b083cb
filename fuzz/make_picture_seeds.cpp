// Writes the picture fuzz target's seed corpus into the folder given on the
// command line: TIFF, PNG and JPEG files in every sample layout the row
// sources read (and some they refuse), compressed and not, tiled and
// striped, whole and truncated, each followed by the control bytes that
// choose the format and the pass (see picture_fuzzer.cpp).

#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/bitmap_fixture.h"
#include "tests/support/picture_files.h"

namespace {

namespace fs = std::filesystem;
using vrn::test::Samples;

int written = 0;

// The file at `made`, whole and cut to half and to its first 40 bytes, with
// control bytes for `format` (0 TIFF, 1 PNG, 2 JPEG): Get Area on the whole
// picture, and Find Edge on a region.
void Seed(const fs::path& dir, const std::string& name, const fs::path& made, uint8_t format) {
  const std::vector<uint8_t> whole = vrn::test::ReadBytes(made);
  fs::remove(made);
  const std::vector<std::size_t> sizes = {whole.size(), whole.size() / 2, std::min<std::size_t>(40, whole.size())};
  const std::vector<std::vector<uint8_t>> controls = {{static_cast<uint8_t>(format | 0x04 | 0x08), 0, 0},
                                                      {static_cast<uint8_t>(format | 0x40), 0x07, 0x35}};
  for (std::size_t s = 0; s < sizes.size(); ++s)
    for (std::size_t k = 0; k < controls.size(); ++k) {
      if (s > 0 && k > 0) continue;
      std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(sizes[s]));
      bytes.insert(bytes.end(), controls[k].begin(), controls[k].end());
      vrn::test::WriteBytes(dir / (name + "-" + std::to_string(s) + std::to_string(k)), bytes);
      ++written;
    }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SEED-FOLDER\n", argv[0]);
    return 2;
  }
  const fs::path dir = argv[1];
  fs::create_directories(dir);
  const fs::path scratch = dir / "scratch";
  const vrn::test::TestPicture scene = vrn::test::LeafScene(23, 17, 4);
  // At most 16 colours, for the 4-bit palettes.
  vrn::test::TestPicture few(23, 17, {240, 242, 238});
  few.Fill(4, 3, 15, 12, {40, 110, 35});
  few.Fill(7, 5, 9, 8, {60, 120, 50});

  const std::vector<Samples> layouts = {Samples::kRgb8,       Samples::kRgb16,   Samples::kRgba8,   Samples::kGrey8,
                                        Samples::kGrey16,     Samples::kGreyAlpha8, Samples::kBilevel,
                                        Samples::kPalette8,   Samples::kPalette4, Samples::kMinIsWhite8,
                                        Samples::kCmyk8,      Samples::kFloat32};
  for (Samples s : layouts) {
    const vrn::test::TestPicture& picture = s == Samples::kPalette4 ? few : scene;
    const std::string n = std::to_string(static_cast<int>(s));
    for (uint16_t compression : {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE, COMPRESSION_PACKBITS}) {
      for (bool tiled : {false, true}) {
        vrn::test::WriteTiff(scratch, picture, {.samples = s, .compression = compression, .tiled = tiled,
                                                .resolution = vrn::test::Resolution{300, 300, 2}});
        Seed(dir, "tiff-" + n + "-" + std::to_string(compression) + (tiled ? "-tiled" : "-strips"), scratch, 0);
      }
    }
    if (s == Samples::kRgb8 || s == Samples::kRgb16) {
      vrn::test::WriteTiff(scratch, picture, {.samples = s, .planar = true});
      Seed(dir, "tiff-" + n + "-planar", scratch, 0);
      vrn::test::WriteTiff(scratch, picture, {.samples = s, .compression = COMPRESSION_LZW, .tiled = true, .planar = true});
      Seed(dir, "tiff-" + n + "-planar-tiled", scratch, 0);
    }
    if (s == Samples::kMinIsWhite8 || s == Samples::kCmyk8 || s == Samples::kFloat32) continue;
    for (bool interlaced : {false, true}) {
      vrn::test::WritePng(scratch, picture, {.samples = s, .interlaced = interlaced,
                                             .resolution = vrn::test::Resolution{11811, 11811, 1}});
      Seed(dir, "png-" + n + (interlaced ? "-interlaced" : ""), scratch, 1);
    }
  }
  vrn::test::WriteTiff(scratch, scene, {.compression = COMPRESSION_JPEG, .rowsPerStrip = 16});
  Seed(dir, "tiff-jpeg", scratch, 0);
  vrn::test::WriteTiff(scratch, scene, {.secondPage = true});
  Seed(dir, "tiff-two-pages", scratch, 0);
  vrn::test::WritePng(scratch, few, {.samples = Samples::kPalette8, .transparentColour = true});
  Seed(dir, "png-palette-trns", scratch, 1);
  for (Samples s : {Samples::kRgb8, Samples::kGrey8, Samples::kCmyk8})
    for (bool progressive : {false, true}) {
      vrn::test::WriteJpeg(scratch, scene, {.samples = s, .progressive = progressive,
                                            .jfifDensity = vrn::test::Resolution{300, 300, 1}});
      Seed(dir, "jpeg-" + std::to_string(static_cast<int>(s)) + (progressive ? "-progressive" : ""), scratch, 2);
    }
  vrn::test::WriteJpeg(scratch, scene, {.jfif = false, .exif = vrn::test::Resolution{400, 400, 2}});
  Seed(dir, "jpeg-exif", scratch, 2);
  std::printf("%d seeds written to %s\n", written, dir.c_str());
  return 0;
}
