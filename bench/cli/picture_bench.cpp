// vrn-measure on TIFF, PNG and JPEG scans: the 1502 x 6000 leaf scene, and a
// 1502 x 60000 one (the same rows ten times), written as uncompressed TIFF,
// LZW TIFF, PNG and baseline JPEG (quality 90). For each file:
//
//   decode      one plain decode with the same library in this process (the
//               reference: libtiff scanlines, libpng rows, libjpeg scanlines)
//   measure     the whole command, vrn-measure --jobs 1 FILE > /dev/null
//   ratio       measure / decode (without marks the command reads the file once)
//   peak_kib    the command's peak resident memory, by /usr/bin/time -f %M
//   leaves      the command with --leaves, and its ratio to the decode (one
//               read too while the budget holds the pixels, whose colours the
//               leaves sum)
//   leaves_kib  its peak memory
//
// Times are medians of several runs, decode and measure taking turns so that
// a change in the machine's load reaches both. Built with the project, run by hand:
//   build/<dir>/bench/cli/picture_bench [FOLDER]   (default: a temporary folder)


#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include "bench/bound/plain_pictures.h"
#include "spawned_run.h"
#include "tests/support/bitmap_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1502;
constexpr int kHeight = 6000;

// Rows of RGB bytes, top row first: the leaf scene, `repeats` times over.
class SceneRows {
 public:
  explicit SceneRows(int repeats) : repeats_(repeats) {
    const vrn::test::TestPicture scene = vrn::test::LeafScene(kWidth, kHeight, 3);
    rgb_.resize(std::size_t{kWidth} * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const vrn::test::Rgb& p = scene.At(x, y);
        uint8_t* at = rgb_.data() + (static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)) * 3;
        at[0] = p.r, at[1] = p.g, at[2] = p.b;
      }
  }
  int Height() const { return kHeight * repeats_; }
  uint8_t* Row(int y) { return rgb_.data() + std::size_t(y % kHeight) * kWidth * 3; }

 private:
  int repeats_;
  std::vector<uint8_t> rgb_;
};

void WriteTiff(const std::string& path, SceneRows& rows, uint16_t compression) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, rows.Height());
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
  for (int y = 0; y < rows.Height(); ++y) TIFFWriteScanline(tiff, rows.Row(y), static_cast<uint32_t>(y), 0);
  TIFFClose(tiff);
}

void WritePng(const std::string& path, SceneRows& rows) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, kWidth, static_cast<png_uint_32>(rows.Height()), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < rows.Height(); ++y) png_write_row(png, rows.Row(y));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

// ---- Timing ----

double Seconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  vrn::test::TempDir temporary;
  const fs::path dir = argc > 1 ? fs::path(argv[1]) : temporary.Path();
  fs::create_directories(dir);
  std::printf("%-22s %9s %10s %7s %10s %10s %7s %10s\n", "file", "decode_ms", "measure_ms", "ratio", "peak_kib",
              "leaves_ms", "ratio", "leaves_kib");
  for (int repeats : {1, 10}) {
    SceneRows rows(repeats);
    struct Layout {
      const char* name;
      std::function<void(const std::string&)> write;
      std::function<long(const std::string&)> decode;
    };
    const Layout layouts[] = {
        {"tiff-none", [&](const std::string& p) { WriteTiff(p, rows, COMPRESSION_NONE); }, vrn::bench::DecodeTiff},
        {"tiff-lzw", [&](const std::string& p) { WriteTiff(p, rows, COMPRESSION_LZW); }, vrn::bench::DecodeTiff},
        {"png", [&](const std::string& p) { WritePng(p, rows); }, vrn::bench::DecodePng},
        {"jpeg-q90",
         [&](const std::string& p) { vrn::bench::WriteJpeg(p, kWidth, rows.Height(), 90, [&](int y) { return rows.Row(y); }); },
         vrn::bench::DecodeJpeg},
    };
    const int runs = repeats == 1 ? 15 : 5;
    for (const Layout& layout : layouts) {
      const std::string path = (dir / (std::string(layout.name) + "-" + std::to_string(rows.Height()))).string();
      layout.write(path);
      long sink = layout.decode(path);  // into the page cache
      const std::vector<std::string> plain = {VRN_MEASURE_PATH, "--jobs", "1", path};
      const std::vector<std::string> leaves = {VRN_MEASURE_PATH, "--jobs", "1", "--leaves", path};
      std::vector<double> decodes, measures, leafMeasures;
      for (int run = 0; run < runs; ++run) {
        decodes.push_back(Seconds([&] { sink += layout.decode(path); }));
        measures.push_back(vrn::bench::Spawn(plain).seconds);
        leafMeasures.push_back(vrn::bench::Spawn(leaves).seconds);
      }
      const double decode = vrn::bench::Median(decodes);
      const double measure = vrn::bench::Median(measures);
      const double leafMeasure = vrn::bench::Median(leafMeasures);
      const std::string report = (dir / "time-report").string();
      const long peak = vrn::bench::PeakKib(plain, report);
      const long leafPeak = vrn::bench::PeakKib(leaves, report);
      std::printf("%-22s %9.1f %10.1f %7.2f %10ld %10.1f %7.2f %10ld\n", fs::path(path).filename().c_str(),
                  decode * 1e3, measure * 1e3, measure / decode, peak, leafMeasure * 1e3, leafMeasure / decode,
                  leafPeak);
      if (sink == 42) std::printf(" ");  // keeps the decodes from being optimised away
      fs::remove(path);
    }
  }
  return 0;
}
