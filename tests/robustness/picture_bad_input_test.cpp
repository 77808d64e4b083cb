// The batch command on broken TIFF, PNG and JPEG files: each gets its reason
// on stderr and nothing written, the others in the batch are still measured,
// and no file takes memory on its header's word.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <tiffio.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "run/measure_file.h"
#include "run/picture_names.h"
#include "tests/cli/run_command.h"
#include "tests/support/bitmap_fixture.h"
#include "tests/support/picture_files.h"
#include "tests/support/sanitizers.h"

namespace vrn::test {
namespace {

namespace fs = std::filesystem;

void Cut(const std::string& path, long keep) {
  std::vector<uint8_t> bytes = ReadBytes(path);
  bytes.resize(static_cast<std::size_t>(keep >= 0 ? keep : static_cast<long>(bytes.size()) + keep));
  WriteBytes(path, bytes);
}

uint32_t Le32(const std::vector<uint8_t>& b, std::size_t at) {
  return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) | (uint32_t{b[at + 3]} << 24);
}

// Changes the number or the count of a tag of a little-endian TIFF's first
// directory: a tag renumbered to one libtiff does not know is gone for it.
void RewriteTiffTag(const std::string& path, uint16_t tag, std::optional<uint16_t> newTag,
                    std::optional<uint32_t> newCount) {
  std::vector<uint8_t> b = ReadBytes(path);
  const uint32_t ifd = Le32(b, 4);
  const unsigned entries = b[ifd] | (b[ifd + 1] << 8);
  for (unsigned i = 0; i < entries; ++i) {
    const std::size_t e = ifd + 2 + 12 * i;
    if ((b[e] | (b[e + 1] << 8)) != tag) continue;
    if (newTag) PutLe(b, e, *newTag, 2);
    if (newCount) PutLe(b, e + 4, *newCount, 4);
    WriteBytes(path, b);
    return;
  }
  FAIL() << "no tag " << tag;
}

// Leaves a little-endian TIFF's StripOffsets table with its first entry only,
// as a writer that lists one offset for a picture of many strips does.
void KeepOnlyTheFirstStripOffset(const std::string& path) {
  std::vector<uint8_t> b = ReadBytes(path);
  const uint32_t ifd = Le32(b, 4);
  const unsigned entries = b[ifd] | (b[ifd + 1] << 8);
  for (unsigned i = 0; i < entries; ++i) {
    const std::size_t e = ifd + 2 + 12 * i;
    if ((b[e] | (b[e + 1] << 8)) != TIFFTAG_STRIPOFFSETS) continue;
    ASSERT_EQ(b[e + 2], 4);  // LONG offsets, more than one: the value points to the table
    ASSERT_GT(Le32(b, e + 4), 1u);
    const uint32_t first = Le32(b, Le32(b, e + 8));
    PutLe(b, e + 4, 1, 4);
    PutLe(b, e + 8, first, 4);
    WriteBytes(path, b);
    return;
  }
  FAIL() << "no StripOffsets";
}

// Cuts a JPEG file in the middle of its compressed data and ends it with an
// end-of-image marker, as a transfer cut short and mended by a tool would.
void CutWithAnEndMarker(const std::string& path) {
  std::vector<uint8_t> bytes = ReadBytes(path);
  bytes.resize(bytes.size() * 2 / 3);
  bytes.push_back(0xFF);
  bytes.push_back(0xD9);
  WriteBytes(path, bytes);
}

// Halves the byte count of each strip of a TIFF file: its strips then end
// inside their compressed data.
void HalveStripByteCounts(const std::string& path) {
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tiff, nullptr);
  uint64_t* counts = nullptr;
  ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_STRIPBYTECOUNTS, &counts));
  ASSERT_EQ(TIFFNumberOfStrips(tiff), 1u);
  const auto half = static_cast<uint32_t>(counts[0] / 2);
  TIFFClose(tiff);
  PatchTiffTag(path, TIFFTAG_STRIPBYTECOUNTS, half);
}

// An uncompressed RGB TIFF with its directory before the pixels, as many
// scanners write it (libtiff puts the directory last), one strip of all rows.
std::vector<uint8_t> DirectoryFirstTiff(const TestPicture& picture) {
  const uint32_t width = static_cast<uint32_t>(picture.Width()), height = static_cast<uint32_t>(picture.Height());
  struct Entry {
    uint16_t tag, type;
    uint32_t value;
  };
  const uint32_t entries = 10, ifd = 8, bits = ifd + 2 + 12 * entries + 4, pixels = bits + 6;
  const Entry table[entries] = {{256, 4, width}, {257, 4, height}, {258, 3, bits}, {259, 3, 1},
                                {262, 3, 2},     {273, 4, pixels}, {277, 3, 3},    {278, 4, height},
                                {279, 4, width * height * 3},      {284, 3, 1}};
  std::vector<uint8_t> b(pixels + std::size_t{width} * height * 3, 0);
  b[0] = b[1] = 'I';
  PutLe(b, 2, 42, 2);
  PutLe(b, 4, ifd, 4);
  PutLe(b, ifd, entries, 2);
  for (uint32_t i = 0; i < entries; ++i) {
    const std::size_t e = ifd + 2 + 12 * i;
    PutLe(b, e, table[i].tag, 2);
    PutLe(b, e + 2, table[i].type, 2);
    PutLe(b, e + 4, table[i].tag == 258 ? 3 : 1, 4);
    PutLe(b, e + 8, table[i].value, table[i].type == 3 && table[i].tag != 258 ? 2 : 4);
  }
  for (int k = 0; k < 3; ++k) PutLe(b, bits + 2 * k, 8, 2);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const Rgb& p = picture.At(static_cast<int>(x), static_cast<int>(y));
      uint8_t* at = b.data() + pixels + (std::size_t{y} * width + x) * 3;
      at[0] = p.r, at[1] = p.g, at[2] = p.b;
    }
  return b;
}

// Where the second scan of a progressive JPEG starts (its SOS marker).
std::size_t SecondScan(const std::vector<uint8_t>& b) {
  int scans = 0;
  for (std::size_t i = 0; i + 1 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == 0xDA && ++scans == 2) return i;
  return b.size();
}

// A PNG whose header claims 30000 x 30000 pixels, with a few bytes of data.
void WriteHugeClaimPng(const std::string& path) {
  WritePng(path, TestPicture(8, 8));
  ClaimPngSize(path, 30000, 30000, false);
}

struct BadCase {
  std::string name;
  std::function<void(const std::string&)> make;
  std::string reason;  // the start of the file's error line after "path: "; empty: measured
};

TEST(PictureBadInput, EachBadFileGetsItsReasonAndTheOthersAreMeasured) {
  TempDir dir;
  const TestPicture scene = LeafScene(64, 48, 8);
  const std::vector<BadCase> cases = {
      {"tiff_cut_in_header.tif", [&](const std::string& f) { WriteTiff(f, scene); Cut(f, 7); },
       "TIFF data cannot be decoded: Cannot read TIFF header"},
      {"tiff_cut_in_pixels.tif",
       [&](const std::string& f) {
         WriteBytes(f, DirectoryFirstTiff(scene));
         Cut(f, -2000);
       },
       "TIFF strip or tile table cannot be used: Bogus \"StripByteCounts\" field"},
      {"tiff_directory_first.tif", [&](const std::string& f) { WriteBytes(f, DirectoryFirstTiff(scene)); }, ""},
      {"tiff_strips_past_the_end.tif",
       [&](const std::string& f) {
         WriteTiff(f, scene, {.rowsPerStrip = 48});
         PatchTiffTag(f, TIFFTAG_STRIPOFFSETS, 0x7FFFFF00u);
       },
       "TIFF strip 0 lies beyond the end of the file (offset 2147483392, 8064 bytes; the file has "},
      {"tiff_planar_lzw_garbled.tif",
       [&](const std::string& f) {
         WriteTiff(f, scene, {.compression = COMPRESSION_LZW, .planar = true, .rowsPerStrip = 48});
         std::vector<uint8_t> b = ReadBytes(f);
         std::fill(b.begin() + 8, b.begin() + 200, uint8_t{0xFF});  // the first strip's codes
         WriteBytes(f, b);
       },
       "TIFF data cannot be decoded: Using code not yet in table"},  // the decoder's own reason
      {"tiff_claims_more_rows.tif",
       [&](const std::string& f) {
         WriteTiff(f, scene, {.rowsPerStrip = 48});
         PatchTiffTag(f, TIFFTAG_IMAGELENGTH, 16777280);
         PatchTiffTag(f, TIFFTAG_ROWSPERSTRIP, 16777280);
       },
       "TIFF strip or tile table cannot be used: Bogus \"StripByteCounts\" field"},
      {"tiff_one_strip_offset_for_sixteen_strips.tif",
       [&](const std::string& f) {
         WriteTiff(f, scene);
         KeepOnlyTheFirstStripOffset(f);
       },
       "TIFF strip or tile table cannot be used: Incorrect count for \"StripOffsets\""},
      {"tiff_palette_without_colour_map.tif",
       [&](const std::string& f) {
         WriteTiff(f, scene, {.samples = Samples::kPalette8});
         RewriteTiffTag(f, TIFFTAG_COLORMAP, 335, std::nullopt);
       },
       "palette TIFF picture without a palette (its colour map is missing or short)"},
      {"tiff_palette_short_colour_map.tif",
       [&](const std::string& f) {
         WriteTiff(f, scene, {.samples = Samples::kPalette8});
         RewriteTiffTag(f, TIFFTAG_COLORMAP, std::nullopt, 3 * 16);
       },
       "palette TIFF picture without a palette (its colour map is missing or short)"},
      {"tiff_16_bit.tif", [&](const std::string& f) { WriteTiff(f, scene, {.samples = Samples::kRgb16}); }, ""},
      {"png_cut_in_header.png", [&](const std::string& f) { WritePng(f, scene); Cut(f, 30); },
       "PNG data cannot be decoded: the file ends early"},
      {"png_cut_in_pixels.png", [&](const std::string& f) { WritePng(f, scene); Cut(f, -200); },
       "PNG data cannot be decoded: the file ends early"},
      {"png_bad_crc.png",
       [&](const std::string& f) {
         WritePng(f, scene);
         std::vector<uint8_t> b = ReadBytes(f);
         b[29] ^= 0xFF;  // the IHDR CRC
         WriteBytes(f, b);
       },
       "PNG data cannot be decoded: IHDR: CRC error"},
      {"png_palette_shorter_than_its_indices.png",
       [&](const std::string& f) {
         WritePng(f, scene, {.samples = Samples::kPalette8});
         ShortenPngPalette(f, 2);
       },
       "PNG data cannot be decoded: palette index "},
      {"png_palette_interlaced.png",
       [&](const std::string& f) { WritePng(f, scene, {.samples = Samples::kPalette8, .interlaced = true}); }, ""},
      {"png_huge_claim.png", WriteHugeClaimPng, "PNG data cannot be decoded: Not enough image data"},
      {"jpeg_cut_in_header.jpg", [&](const std::string& f) { WriteJpeg(f, scene); Cut(f, 150); },
       "JPEG data cannot be decoded: the file ends early"},
      {"jpeg_cut_after_first_scan.jpg",
       [&](const std::string& f) {
         WriteJpeg(f, scene, {.progressive = true});
         Cut(f, static_cast<long>(SecondScan(ReadBytes(f))));
       },
       "JPEG data cannot be decoded: the file ends early"},
      // libjpeg goes on after these with grey rows of its own: they refuse the file.
      {"jpeg_cut_with_an_end_marker.jpg",
       [&](const std::string& f) {
         WriteJpeg(f, scene);
         CutWithAnEndMarker(f);
       },
       "JPEG data cannot be decoded: Corrupt JPEG data: premature end of data segment"},
      {"jpeg_claims_more_rows.jpg",
       [&](const std::string& f) {
         WriteJpeg(f, scene);
         ClaimJpegSize(f, 64, 4800);
       },
       "JPEG data cannot be decoded: Corrupt JPEG data: premature end of data segment"},
      {"tiff_jpeg_strip_cut.tif",
       [&](const std::string& f) {
         WriteTiff(f, scene, {.compression = COMPRESSION_JPEG, .rowsPerStrip = 48});
         HalveStripByteCounts(f);
       },
       "TIFF data cannot be decoded: Premature end of JPEG file"},
      {"tiff_jpeg.tif",
       [&](const std::string& f) { WriteTiff(f, scene, {.compression = COMPRESSION_JPEG, .rowsPerStrip = 48}); }, ""},
      {"jpeg_cmyk.jpg", [&](const std::string& f) { WriteJpeg(f, scene, {.samples = Samples::kCmyk8}); },
       "CMYK JPEG pictures are not measured (only grey and RGB)"},
      {"png_named.bmp", [&](const std::string& f) { WritePng(f, scene); }, ""},
      {"bitmap_named.png", [&](const std::string& f) { WriteBitmap(f, scene); }, ""},
  };
  std::vector<std::string> args = {"--mark", "fill", "--out", dir.File("marks")};
  for (const BadCase& c : cases) {
    c.make(dir.File(c.name));
    args.push_back(dir.File(c.name));
  }
  const CommandResult result = RunMeasure(args);
  EXPECT_EQ(result.status, 1);
  std::size_t measured = 0;
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string line = "vrn-measure: " + dir.File(c.name) + ": ";
    const std::size_t at = result.err.find(line);
    const std::string marked = run::MarkedPictureName(dir.File(c.name));
    if (c.reason.empty()) {
      ++measured;
      EXPECT_EQ(at, std::string::npos) << result.err;
      EXPECT_TRUE(fs::exists(dir.File("marks/" + marked))) << marked;
    } else {
      ASSERT_NE(at, std::string::npos) << result.err;
      EXPECT_EQ(result.err.compare(at + line.size(), c.reason.size(), c.reason), 0) << result.err.substr(at);
      EXPECT_FALSE(fs::exists(dir.File("marks/" + marked))) << marked;
    }
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.File("marks")), fs::directory_iterator()),
            static_cast<std::ptrdiff_t>(measured));
  // The libraries print nothing of their own: every line is one of ours.
  for (std::size_t start = 0; start < result.err.size();) {
    EXPECT_EQ(result.err.compare(start, 13, "vrn-measure: "), 0) << result.err.substr(start);
    start = result.err.find('\n', start) + 1;
  }
}

// Exits 0 when the file is refused, with at most 1 GB of address space to
// measure it in.
void MeasureWithinOneGigabyte(const MeasureRequest& request, const std::string& path, const std::string& marked) {
  const rlimit oneGigabyte{1u << 30, 1u << 30};
  ::setrlimit(RLIMIT_AS, &oneGigabyte);
  const MeasureResult m = run::MeasureFile(request, path, marked);
  std::exit(!m.Ok() && m.problem.Text() != "not enough memory" ? 0 : 1);
}

// Headers that claim 30000 x 30000 pixels (2.7 GB as a marked picture) over
// a few bytes of pixel data.
TEST(PictureBadInput, AHugeClaimedSizeTakesNoMemoryBeforeTheRowsShowUp) {
#ifdef VRN_UNDER_ASAN
  GTEST_SKIP() << "an address-space limit does not work under AddressSanitizer";
#endif
  TempDir dir;
  WriteHugeClaimPng(dir.File("claims.png"));
  WriteTiff(dir.File("claims.tif"), TestPicture(16, 16), {.compression = COMPRESSION_LZW, .rowsPerStrip = 16});
  PatchTiffTag(dir.File("claims.tif"), TIFFTAG_IMAGEWIDTH, 30000);
  PatchTiffTag(dir.File("claims.tif"), TIFFTAG_IMAGELENGTH, 30000);
  // Rows of 65535 16-bit samples a pixel: 4 GiB a row, claimed by a few bytes.
  WriteTiff(dir.File("samples.tif"), TestPicture(16, 4),
            {.samples = Samples::kGrey16, .compression = COMPRESSION_ADOBE_DEFLATE, .rowsPerStrip = 4});
  PatchTiffTag(dir.File("samples.tif"), TIFFTAG_SAMPLESPERPIXEL, 65535);
  PatchTiffTag(dir.File("samples.tif"), TIFFTAG_IMAGEWIDTH, 32768);
  MeasureRequest request;
  request.mark = MarkMode::kFill;
  for (const char* name : {"claims.png", "claims.tif", "samples.tif"}) {
    SCOPED_TRACE(name);
    EXPECT_EXIT(MeasureWithinOneGigabyte(request, dir.File(name), dir.File("marked.png")),
                ::testing::ExitedWithCode(0), "");
  }
}

// Exits 0 when the file is refused for its size, with 32 MiB of heap to
// measure it in.
void RefusedWithinASmallHeap(const std::string& path) {
  const rlimit heap{32u << 20, 32u << 20};
  ::setrlimit(RLIMIT_DATA, &heap);
  const MeasureResult m = run::MeasureFile(MeasureRequest(), path, std::string());
  std::exit(m.problem.Text().rfind("TIFF data cannot be decoded: the file is too short for its pixels", 0) == 0 ? 0 : 1);
}

// A Deflate TIFF of a few hundred bytes claiming rows of 10000 16-bit samples
// a pixel, 60 MB a row: within the decoder's budget, but no file that small
// decodes to that much.
TEST(PictureBadInput, ASmallFileClaimingManySamplesTakesNoMemoryForThem) {
#ifdef VRN_UNDER_ASAN
  GTEST_SKIP() << "a heap limit does not work under AddressSanitizer";
#endif
  TempDir dir;
  const std::string path = dir.File("samples.tif");
  WriteTiff(path, TestPicture(16, 4), {.samples = Samples::kGrey16, .compression = COMPRESSION_ADOBE_DEFLATE, .rowsPerStrip = 4});
  PatchTiffTag(path, TIFFTAG_SAMPLESPERPIXEL, 10000);
  PatchTiffTag(path, TIFFTAG_IMAGEWIDTH, 3000);
  EXPECT_EXIT(RefusedWithinASmallHeap(path), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vrn::test
