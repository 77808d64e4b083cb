/*
 * Turns a TestPicture into TIFF, PNG or JPEG files through libtiff, libpng and libjpeg, and works
 * out the pixels a reader should get back. The three writers take their row bytes from RowSamples,
 * so a sample layout is encoded in one place; palette layouts first run MakePalette over the whole
 * picture. A second group of functions reads a finished file into memory, alters a few header or
 * palette bytes and writes it back, so a writer must have run on that path first. Functions share
 * no state beyond the file at the path. Files that won't open and missing structures throw, while
 * libjpeg errors abort the process.
 */
#include "tests/support/picture_files.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

namespace vrn::test {

namespace {

// kBilevel is left out because its samples are thresholded rather than kept, so AsRead handles it
// apart.
bool IsGrey(Samples s) {
  return s == Samples::kGrey8 || s == Samples::kGrey16 || s == Samples::kGreyAlpha8 || s == Samples::kMinIsWhite8;
}
bool IsPalette(Samples s) { return s == Samples::kPalette8 || s == Samples::kPalette4; }

// The picture's colours in order of first use, and each pixel's index.
struct Palette {
  std::vector<Rgb> colours;
  // One byte per pixel in row-major order, even for 4-bit palettes; RowSamples does the packing
  // later.
  std::vector<uint8_t> indices;
};

// Numbers colours as they first appear, scanning row by row, so pixel (0, 0) has index 0. Colours
// are told apart by a 24-bit key, and `most` may not exceed 256 because an index is a uint8_t.
Palette MakePalette(const TestPicture& picture, std::size_t most) {
  Palette palette;
  std::map<uint32_t, uint8_t> known;
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) {
      const Rgb& p = picture.At(x, y);
      const uint32_t key = (uint32_t{p.r} << 16) | (uint32_t{p.g} << 8) | p.b;
      // emplace leaves an existing entry alone, so the size offered as the index counts only for a
      // new colour; a repeated one keeps its first index.
      auto [at, fresh] = known.emplace(key, static_cast<uint8_t>(palette.colours.size()));
      if (fresh) {
        // Checked only for a new colour, so a picture with exactly `most` colours passes. It also
        // stops the index for a 257th colour, which would have wrapped to 0, from being used.
        if (palette.colours.size() == most) throw std::invalid_argument("too many colours for the palette");
        palette.colours.push_back(p);
      }
      palette.indices.push_back(at->second);
    }
  return palette;
}

// Packs `values` of `bits` bits, most significant first, into bytes.
void Pack(const std::vector<unsigned>& values, int bits, std::vector<uint8_t>& out) {
  // Rounds up to whole bytes: ten 1-bit values need (10 + 7) / 8 = 2 bytes. The zero fill matters
  // because values are ORed in, and it leaves the unused low bits of the last byte 0.
  out.assign((values.size() * static_cast<std::size_t>(bits) + 7) / 8, 0);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::size_t bit = i * static_cast<std::size_t>(bits);
    // `bits` must divide 8 so that no value straddles two bytes, and each value must fit in
    // `bits`. With 4 bits, value 0 shifts by 4 and value 1 by 0; with 1 bit, value 9 lands in byte
    // 1 shifted by 6.
    out[bit / 8] |= static_cast<uint8_t>(values[i] << (8 - bits - static_cast<int>(bit % 8)));
  }
}

// The samples of one row, as the layout stores them (16-bit values as two
// bytes in the machine's order, floats as four), for the chosen channels.
std::vector<uint8_t> RowSamples(const TestPicture& picture, int y, Samples s, const Palette* palette) {
  std::vector<uint8_t> row;
  std::vector<unsigned> packed;
  // v * 257 reads back as v, and so does v * 257 +- 100; the offset makes its
  // two bytes differ, so that a byte-order fault shows.
  auto put16 = [&](unsigned v) {
    // The offset points towards mid-range to stay within 16 bits: 0 becomes 100 and 255 becomes
    // 65535 - 100 = 65435, where the opposite signs would under- or overflow.
    const uint16_t w = static_cast<uint16_t>(v < 128 ? v * 257 + 100 : v * 257 - 100);
    uint8_t b[2];
    std::memcpy(b, &w, 2);
    row.insert(row.end(), b, b + 2);
  };
  for (int x = 0; x < picture.Width(); ++x) {
    const Rgb& p = picture.At(x, y);
    switch (s) {
      case Samples::kRgb8: row.insert(row.end(), {p.r, p.g, p.b}); break;
      case Samples::kRgb16: put16(p.r), put16(p.g), put16(p.b); break;
      // The alpha changes from pixel to pixel, wrapping at 256 (x = 7, y = 0 gives 259, stored as
      // 3), so a reader that blends with it gives visibly different colours.
      case Samples::kRgba8: row.insert(row.end(), {p.r, p.g, p.b, static_cast<uint8_t>(x * 37 + y)}); break;
      case Samples::kGrey8: row.push_back(p.r); break;
      case Samples::kGrey16: put16(p.r); break;
      case Samples::kGreyAlpha8: row.insert(row.end(), {p.r, static_cast<uint8_t>(x * 11)}); break;
      case Samples::kMinIsWhite8: row.push_back(static_cast<uint8_t>(255 - p.r)); break;
      // The threshold must stay the same as in AsRead: 127 is black, 128 is white.
      case Samples::kBilevel: packed.push_back(p.r < 128 ? 0 : 1); break;
      case Samples::kPalette8: row.push_back(palette->indices[static_cast<std::size_t>(y) * picture.Width() + x]); break;
      case Samples::kPalette4: packed.push_back(palette->indices[static_cast<std::size_t>(y) * picture.Width() + x]); break;
      // Plain complement with no black ink: pure red (255, 0, 0) is stored as 0, 255, 255, 0.
      case Samples::kCmyk8:
        row.insert(row.end(), {static_cast<uint8_t>(255 - p.r), static_cast<uint8_t>(255 - p.g),
                               static_cast<uint8_t>(255 - p.b), 0});
        break;
      case Samples::kFloat32:
        for (uint8_t v : {p.r, p.g, p.b}) {
          // Floats run from 0.0 to 1.0 and are copied in the machine's byte order.
          const float f = v / 255.0f;
          uint8_t b[4];
          std::memcpy(b, &f, 4);
          row.insert(row.end(), b, b + 4);
        }
        break;
    }
  }
  // The sub-byte layouts have left `row` empty so far; Pack replaces it with the packed bytes.
  if (s == Samples::kBilevel) Pack(packed, 1, row);
  if (s == Samples::kPalette4) Pack(packed, 4, row);
  return row;
}

// `samples` counts every sample of a pixel, including the `extra` ones that are not colour, so
// RGBA is 4 samples with 1 extra.
struct SampleShape {
  uint16_t bits, samples, photometric, extra = 0;
};

// Must agree with RowSamples: bits times samples is the size of a pixel in the rows it makes, and
// the photometric value tells a reader how to take them.
SampleShape TiffShape(Samples s) {
  switch (s) {
    case Samples::kRgb8: return {8, 3, PHOTOMETRIC_RGB};
    case Samples::kRgb16: return {16, 3, PHOTOMETRIC_RGB};
    case Samples::kRgba8: return {8, 4, PHOTOMETRIC_RGB, 1};
    case Samples::kGrey8: return {8, 1, PHOTOMETRIC_MINISBLACK};
    case Samples::kGrey16: return {16, 1, PHOTOMETRIC_MINISBLACK};
    case Samples::kGreyAlpha8: return {8, 2, PHOTOMETRIC_MINISBLACK, 1};
    case Samples::kBilevel: return {1, 1, PHOTOMETRIC_MINISBLACK};
    case Samples::kPalette8: return {8, 1, PHOTOMETRIC_PALETTE};
    case Samples::kPalette4: return {4, 1, PHOTOMETRIC_PALETTE};
    case Samples::kMinIsWhite8: return {8, 1, PHOTOMETRIC_MINISWHITE};
    case Samples::kCmyk8: return {8, 4, PHOTOMETRIC_SEPARATED};
    case Samples::kFloat32: return {32, 3, PHOTOMETRIC_RGB};
  }
  return {8, 3, PHOTOMETRIC_RGB};
}

// Writes one complete directory. The tags come before the pixel data because libtiff derives the
// tile and scanline sizes from them, and fixes the layout once data is written.
void WriteTiffPage(TIFF* tiff, const TestPicture& picture, const TiffLayout& layout) {
  const SampleShape shape = TiffShape(layout.samples);
  const auto width = static_cast<uint32_t>(picture.Width());
  const auto height = static_cast<uint32_t>(picture.Height());
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, shape.bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, shape.samples);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, shape.photometric);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.compression);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, layout.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  if (layout.samples == Samples::kFloat32) TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
  // libtiff checks the number of extra samples against SAMPLESPERPIXEL, so this follows that tag.
  if (shape.extra) {
    const uint16_t kinds[1] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, kinds);
  }
  // The quality tag belongs to the JPEG codec and exists only after COMPRESSION has selected it.
  if (layout.compression == COMPRESSION_JPEG) TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 90);
  if (layout.resolution) {
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(layout.resolution->x));
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(layout.resolution->y));
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, static_cast<uint16_t>(layout.resolution->unit));
  }
  Palette palette;
  if (IsPalette(layout.samples)) {
    palette = MakePalette(picture, layout.samples == Samples::kPalette4 ? 16 : 256);
    // libtiff reads 2^bits entries from each colour array however many colours are used, so the
    // arrays are full length (16 or 256) and the unused entries stay 0.
    const std::size_t entries = std::size_t{1} << shape.bits;
    std::vector<uint16_t> r(entries), g(entries), b(entries);
    for (std::size_t i = 0; i < palette.colours.size(); ++i) {
      // Colour map entries are 16-bit; multiplying by 257 maps 255 to 65535 exactly.
      r[i] = static_cast<uint16_t>(palette.colours[i].r * 257);
      g[i] = static_cast<uint16_t>(palette.colours[i].g * 257);
      b[i] = static_cast<uint16_t>(palette.colours[i].b * 257);
    }
    TIFFSetField(tiff, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
  }
  std::vector<std::vector<uint8_t>> rows;
  for (uint32_t y = 0; y < height; ++y) rows.push_back(RowSamples(picture, static_cast<int>(y), layout.samples, &palette));
  const std::size_t bytesPerSample = shape.bits >= 8 ? shape.bits / 8 : 0;
  // One plane of a row: sample `plane` of each pixel (8 bits or more per sample).
  auto planeRow = [&](uint32_t y, uint16_t plane) {
    std::vector<uint8_t> out;
    for (uint32_t x = 0; x < width; ++x) {
      // Samples are interleaved in `rows`. For 8-bit RGB, the green of pixel 2 is at byte (2 * 3 +
      // 1) * 1 = 7.
      const uint8_t* p = rows[y].data() + (std::size_t{x} * shape.samples + plane) * bytesPerSample;
      out.insert(out.end(), p, p + bytesPerSample);
    }
    return out;
  };
  // A contiguous image is written as one plane that holds all its samples.
  const uint16_t planes = layout.planar ? shape.samples : 1;
  if (layout.tiled) {
    const uint32_t tile = 16;
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, tile);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, tile);
    // Sized after the tile tags are set, since libtiff computes it from them; with separate planes
    // it is the size of one plane's tile.
    std::vector<uint8_t> buffer(static_cast<std::size_t>(TIFFTileSize(tiff)));
    const std::size_t tileRow = static_cast<std::size_t>(TIFFTileRowSize(tiff));
    for (uint16_t p = 0; p < planes; ++p)
      for (uint32_t ty = 0; ty < height; ty += tile)
        for (uint32_t tx = 0; tx < width; tx += tile) {
          // Edge tiles are stored at full size, so the part outside the picture must be zeroed or
          // it would repeat the previous tile's bytes.
          std::fill(buffer.begin(), buffer.end(), 0);
          for (uint32_t r = 0; r < tile && ty + r < height; ++r) {
            const std::vector<uint8_t> source = layout.planar ? planeRow(ty + r, p) : rows[ty + r];
            // A tile starts at a multiple of 16 pixels, so even 1-bit samples begin on a whole
            // byte: tx = 16 gives offset 2.
            const std::size_t offset = std::size_t{tx} * shape.bits * (layout.planar ? 1 : shape.samples) / 8;
            // Limits the copy at the right edge. An 8-bit RGB row 20 pixels wide has 60 bytes; its
            // second tile starts at 48 and takes 12 of the tile row's 48.
            const std::size_t bytes = std::min(tileRow, source.size() - offset);
            std::memcpy(buffer.data() + r * tileRow, source.data() + offset, bytes);
          }
          TIFFWriteTile(tiff, buffer.data(), tx, ty, 0, p);
        }
  } else {
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip);
    for (uint16_t p = 0; p < planes; ++p)
      for (uint32_t y = 0; y < height; ++y) {
        // A copy, because TIFFWriteScanline takes a mutable buffer and may swap bytes in it.
        std::vector<uint8_t> row = layout.planar ? planeRow(y, p) : rows[y];
        TIFFWriteScanline(tiff, row.data(), y, p);
      }
  }
  // Finishes this page and leaves the handle ready for the tags of another, which WriteTiff relies
  // on for its second page.
  TIFFWriteDirectory(tiff);
}

}  // namespace

// The expected side of a comparison. Only red counts for grey and bilevel: a red of 200 gives 200
// in all channels for kGrey8 and 255 for kBilevel. Other layouts return the picture unchanged.
TestPicture AsRead(const TestPicture& picture, Samples samples) {
  TestPicture read = picture;
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) {
      const uint8_t r = picture.At(x, y).r;
      if (IsGrey(samples)) read.At(x, y) = {r, r, r};
      if (samples == Samples::kBilevel) {
        const uint8_t v = r < 128 ? 0 : 255;
        read.At(x, y) = {v, v, v};
      }
    }
  return read;
}

void WriteTiff(const std::filesystem::path& path, const TestPicture& picture, const TiffLayout& layout) {
  // Mode "w" uses the machine's byte order, so the file suits PatchTiffTag only when written on a
  // little-endian machine.
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (tiff == nullptr) throw std::runtime_error("cannot write " + path.string());
  WriteTiffPage(tiff, picture, layout);
  if (layout.secondPage) {
    TiffLayout black = layout;
    black.secondPage = false;
    // The black page has the same size and layout as the first, so only its pixels show which page
    // was read.
    WriteTiffPage(tiff, TestPicture(picture.Width(), picture.Height(), {0, 0, 0}), black);
  }
  TIFFClose(tiff);
}

namespace {

// Releases the libpng structures and then the file on every way out, including when MakePalette
// throws for too many colours. fclose also flushes, so the file is complete once WritePng has
// returned.
struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::FILE* file = nullptr;
  ~PngWriter() {
    png_destroy_write_struct(&png, &info);
    if (file) std::fclose(file);
  }
};

}  // namespace

void WritePng(const std::filesystem::path& path, const TestPicture& picture, const PngLayout& layout) {
  PngWriter w;
  w.file = std::fopen(path.c_str(), "wb");
  if (!w.file) throw std::runtime_error("cannot write " + path.string());
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (w.png != nullptr) png_set_user_limits(w.png, 0x7FFFFFFF, 0x7FFFFFFF);  // pictures past a million rows
  w.info = png_create_info_struct(w.png);
  png_init_io(w.png, w.file);
  // kRgb8 has no case of its own and keeps these defaults.
  int colourType = PNG_COLOR_TYPE_RGB, bits = 8;
  switch (layout.samples) {
    case Samples::kRgb16: bits = 16; break;
    case Samples::kRgba8: colourType = PNG_COLOR_TYPE_RGBA; break;
    case Samples::kGrey8: colourType = PNG_COLOR_TYPE_GRAY; break;
    case Samples::kGrey16: colourType = PNG_COLOR_TYPE_GRAY, bits = 16; break;
    case Samples::kGreyAlpha8: colourType = PNG_COLOR_TYPE_GRAY_ALPHA; break;
    case Samples::kBilevel: colourType = PNG_COLOR_TYPE_GRAY, bits = 1; break;
    case Samples::kPalette8: colourType = PNG_COLOR_TYPE_PALETTE; break;
    case Samples::kPalette4: colourType = PNG_COLOR_TYPE_PALETTE, bits = 4; break;
    default: break;
  }
  png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(picture.Width()), static_cast<png_uint_32>(picture.Height()),
               bits, colourType, layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  Palette palette;
  std::vector<png_color> entries;
  if (IsPalette(layout.samples)) {
    palette = MakePalette(picture, layout.samples == Samples::kPalette4 ? 16 : 256);
    // Unlike the TIFF colour map, the PNG palette holds just the colours in use.
    for (const Rgb& c : palette.colours) entries.push_back({c.r, c.g, c.b});
    png_set_PLTE(w.png, w.info, entries.data(), static_cast<int>(entries.size()));
  }
  // With a palette, entry 0 becomes fully transparent, which is the colour of pixel (0, 0).
  // Otherwise the zeroed colour is the key, so black samples are marked transparent.
  png_byte alphas[1] = {0};
  png_color_16 transparent{};
  if (layout.transparentColour) {
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_tRNS(w.png, w.info, alphas, 1, nullptr);
    else png_set_tRNS(w.png, w.info, nullptr, 0, &transparent);
  }
  if (layout.resolution)
    png_set_pHYs(w.png, w.info, static_cast<png_uint_32>(layout.resolution->x),
                 static_cast<png_uint_32>(layout.resolution->y), layout.resolution->unit);
  png_write_info(w.png, w.info);
  // RowSamples gives 16-bit samples in machine order while PNG stores the high byte first, so a
  // little-endian machine needs the swap. Transformations like this are set after png_write_info.
  if (bits == 16) png_set_swap(w.png);
  // All rows stay in memory because Adam7 goes over the picture in several passes; png_write_image
  // runs them through these pointers.
  std::vector<std::vector<uint8_t>> rows;
  for (int y = 0; y < picture.Height(); ++y) rows.push_back(RowSamples(picture, y, layout.samples, &palette));
  std::vector<png_bytep> pointers;
  for (auto& row : rows) pointers.push_back(row.data());
  png_write_image(w.png, pointers.data());
  png_write_end(w.png, nullptr);
}

namespace {

// The fixtures' own JPEG files never fail; an exception must not cross libjpeg's C frames.
void AbortOnJpegError(j_common_ptr info) {
  char message[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, message);
  std::fprintf(stderr, "libjpeg: %s\n", message);
  std::abort();
}

void PutExifShort(std::vector<uint8_t>& out, uint16_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void PutExifLong(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// An APP1 EXIF block with XResolution, YResolution and ResolutionUnit, little-endian.
std::vector<uint8_t> ExifBlock(const Resolution& r) {
  // The six bytes of "Exif" and two zeros come before the TIFF header, and offsets inside the
  // block count from the "II" after them. The 8 written next therefore points just past the 8-byte
  // TIFF header.
  std::vector<uint8_t> out = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0};
  PutExifLong(out, 8);
  PutExifShort(out, 3);
  // The rationals follow header, entry count, three 12-byte entries and next-directory offset: 8 +
  // 2 + 36 + 4 = 50. XResolution is at 50 and YResolution 8 bytes on, at 58.
  const uint32_t rationals = 8 + 2 + 3 * 12 + 4;
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
    PutExifShort(out, tag);
    PutExifShort(out, type);
    PutExifLong(out, 1);
    PutExifLong(out, value);
  };
  // Entries are in ascending tag order, as TIFF requires. Type 5 is a rational, whose value field
  // holds an offset; type 3 is a short, which sits in the low half of the little-endian value
  // field.
  entry(282, 5, rationals);
  entry(283, 5, rationals + 8);
  entry(296, 3, static_cast<uint32_t>(r.unit));
  PutExifLong(out, 0);
  for (double v : {r.x, r.y}) {
    // Each resolution is a fraction over 100, so two decimals survive: 72.5 is written as 7250 /
    // 100.
    PutExifLong(out, static_cast<uint32_t>(std::lround(v * 100)));
    PutExifLong(out, 100);
  }
  return out;
}

}  // namespace

void WriteJpeg(const std::filesystem::path& path, const TestPicture& picture, const JpegLayout& layout) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) throw std::runtime_error("cannot write " + path.string());
  jpeg_compress_struct jpeg{};
  jpeg_error_mgr errors{};
  jpeg.err = jpeg_std_error(&errors);
  errors.error_exit = AbortOnJpegError;
  jpeg_create_compress(&jpeg);
  jpeg_stdio_dest(&jpeg, file);
  jpeg.image_width = static_cast<JDIMENSION>(picture.Width());
  jpeg.image_height = static_cast<JDIMENSION>(picture.Height());
  // Must equal the bytes per pixel RowSamples produces for the layout, and the colour space must
  // match. Both are set before jpeg_set_defaults, which picks its settings from the colour space.
  jpeg.input_components = layout.samples == Samples::kGrey8 ? 1 : layout.samples == Samples::kCmyk8 ? 4 : 3;
  jpeg.in_color_space = layout.samples == Samples::kGrey8   ? JCS_GRAYSCALE
                        : layout.samples == Samples::kCmyk8 ? JCS_CMYK
                                                            : JCS_RGB;
  jpeg_set_defaults(&jpeg);
  jpeg_set_quality(&jpeg, layout.quality, TRUE);
  // This and the JFIF flag come after jpeg_set_defaults, which would reset them.
  if (layout.progressive) jpeg_simple_progression(&jpeg);
  jpeg.write_JFIF_header = layout.jfif ? TRUE : FALSE;
  // The density is stored in the JFIF header, so it has no effect when `jfif` is false. Fractions
  // are cut off.
  if (layout.jfifDensity) {
    jpeg.density_unit = static_cast<UINT8>(layout.jfifDensity->unit);
    jpeg.X_density = static_cast<UINT16>(layout.jfifDensity->x);
    jpeg.Y_density = static_cast<UINT16>(layout.jfifDensity->y);
  }
  jpeg_start_compress(&jpeg, TRUE);
  // Extra markers are allowed only between jpeg_start_compress and the first scanline. The JFIF
  // header, if there is one, is already out, so EXIF follows it.
  if (layout.exif) {
    const std::vector<uint8_t> block = ExifBlock(*layout.exif);
    jpeg_write_marker(&jpeg, JPEG_APP0 + 1, block.data(), static_cast<unsigned>(block.size()));
  }
  for (int y = 0; y < picture.Height(); ++y) {
    std::vector<uint8_t> row = RowSamples(picture, y, layout.samples, nullptr);
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&jpeg, &pointer, 1);
  }
  // Writes the end of the stream into `file`, so the file is closed last.
  jpeg_finish_compress(&jpeg);
  jpeg_destroy_compress(&jpeg);
  std::fclose(file);
}

// IHDR comes first in a PNG: after the 8-byte signature, 4 length bytes and 4 type bytes, the
// width is at 16, the height at 20, the interlace method at 28 and the CRC at 29. Numbers are
// big-endian, so a width of 100000 becomes 00 01 86 A0. The pixel data keeps its real size.
void ClaimPngSize(const std::filesystem::path& path, uint32_t width, uint32_t height, bool interlaced) {
  std::vector<uint8_t> b = ReadBytes(path);
  for (int i = 0; i < 4; ++i) {
    b[16 + i] = static_cast<uint8_t>(width >> (24 - 8 * i));
    b[20 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
  }
  b[28] = interlaced ? 1 : 0;
  const uLong crc = crc32(0, b.data() + 12, 17);  // "IHDR" and its 13 bytes
  for (int i = 0; i < 4; ++i) b[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  WriteBytes(path, b);
}

void PatchTiffTag(const std::filesystem::path& path, uint16_t tag, uint32_t value) {
  std::vector<uint8_t> b = ReadBytes(path);
  // Reads from the highest byte down: 2C 01 gives 0x012C = 300.
  const auto le = [&](std::size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
    return v;
  };
  if (b.size() < 8 || b[0] != 'I') throw std::runtime_error(path.string() + " is not a little-endian TIFF");
  const uint32_t ifd = le(4, 4);
  for (uint32_t i = 0; i < le(ifd, 2); ++i) {
    // A directory is a 2-byte count and then 12-byte entries. With the directory at 8, entry 2
    // starts at 8 + 2 + 24 = 34 and its value field is at 42.
    const std::size_t entry = ifd + 2 + 12 * std::size_t{i};
    if (le(entry, 2) != tag) continue;
    // Type and count are not looked at. For a tag whose values don't fit in four bytes this field
    // is an offset, so the call would redirect it rather than change a value.
    PutLe(b, entry + 8, value, 4);
    WriteBytes(path, b);
    return;
  }
  throw std::runtime_error("no tag " + std::to_string(tag) + " in " + path.string());
}

void ShortenPngPalette(const std::filesystem::path& path, uint32_t colours) {
  std::vector<uint8_t> b = ReadBytes(path);
  const auto be32 = [&](std::size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
  };
  // Steps from chunk to chunk after the signature: 4 length bytes, 4 type bytes, the data and 4
  // CRC bytes, hence 12 plus the length.
  for (std::size_t at = 8; at + 12 <= b.size(); at += 12 + be32(at)) {
    if (std::memcmp(b.data() + at + 4, "PLTE", 4) != 0) continue;
    const uint32_t length = be32(at), kept = 3 * colours;
    // The new palette must be strictly shorter; otherwise it throws and the file stays as it was.
    if (kept >= length) throw std::runtime_error("the palette of " + path.string() + " is not longer");
    // Removes only the tail of the data, so the old CRC slides down to follow the kept bytes.
    // Cutting 4 colours to 2 erases 6 of 12 bytes.
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(at + 8 + kept), b.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(kept >> (24 - 8 * i));
    // A chunk's CRC covers its type and data but not its length: 4 + 6 = 10 bytes for 2 colours.
    const uLong crc = crc32(0, b.data() + at + 4, 4 + kept);
    for (int i = 0; i < 4; ++i) b[at + 8 + kept + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    WriteBytes(path, b);
    return;
  }
  throw std::runtime_error("no palette in " + path.string());
}

void ClaimJpegSize(const std::filesystem::path& path, uint16_t width, uint16_t height) {
  std::vector<uint8_t> b = ReadBytes(path);
  // Starts past the two-byte start-of-image marker; the bound keeps the size bytes, up to i + 8,
  // inside the file.
  for (std::size_t i = 2; i + 9 < b.size(); ++i) {
    // FF C0 opens a baseline frame and FF C2 a progressive one, the two kinds WriteJpeg makes.
    if (b[i] != 0xFF || (b[i + 1] != 0xC0 && b[i + 1] != 0xC2)) continue;
    // After the marker come two length bytes and one precision byte, then height before width,
    // high byte first: 600 is written as 02 58.
    b[i + 5] = static_cast<uint8_t>(height >> 8), b[i + 6] = static_cast<uint8_t>(height);
    b[i + 7] = static_cast<uint8_t>(width >> 8), b[i + 8] = static_cast<uint8_t>(width);
    WriteBytes(path, b);
    return;
  }
  throw std::runtime_error("no frame header in " + path.string());
}

TestPicture DecodeJpeg(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) throw std::runtime_error("cannot read " + path.string());
  jpeg_decompress_struct jpeg{};
  jpeg_error_mgr errors{};
  jpeg.err = jpeg_std_error(&errors);
  errors.error_exit = AbortOnJpegError;
  jpeg_create_decompress(&jpeg);
  jpeg_stdio_src(&jpeg, file);
  jpeg_read_header(&jpeg, TRUE);
  // Set between reading the header, which picks a default, and starting, which fixes the
  // conversion. Grey files also come out as three channels; libjpeg has no conversion from CMYK to
  // RGB, so such a file ends in AbortOnJpegError.
  jpeg.out_color_space = JCS_RGB;
  jpeg_start_decompress(&jpeg);
  // The output size is known only once decompression has started.
  TestPicture picture(static_cast<int>(jpeg.output_width), static_cast<int>(jpeg.output_height));
  std::vector<uint8_t> row(std::size_t{jpeg.output_width} * 3);
  for (int y = 0; y < picture.Height(); ++y) {
    JSAMPROW pointer = row.data();
    jpeg_read_scanlines(&jpeg, &pointer, 1);
    for (int x = 0; x < picture.Width(); ++x) picture.At(x, y) = {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
  }
  // May be called only after every scanline has been read, which the loop over the full height
  // ensures.
  jpeg_finish_decompress(&jpeg);
  jpeg_destroy_decompress(&jpeg);
  std::fclose(file);
  return picture;
}

}  // namespace vrn::test
