#include "engine/formats/tiff_rows.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>


#include "engine/formats/exif_resolution.h"
#include "engine/base/picture_limits.h"
#include "engine/formats/sample_rows.h"

namespace vrn {

namespace {

// Largest uncompressed strip read in one piece.
constexpr uint64_t kStripReadWholeBytes = uint64_t{1} << 20;

std::string Formatted(const char* module, const char* format, va_list args) {
  char message[512];
  std::vsnprintf(message, sizeof message, format, args);
  return module != nullptr && *module != '\0' ? std::string(module) + ": " + message : std::string(message);
}

// Raw value of sample `index` of a packed row of `bits`-bit samples (1 to
// 16; 16-bit samples in the machine's byte order, as libtiff gives them).
unsigned SampleAt(const uint8_t* row, std::size_t index, int bits) {
  if (bits == 8) return row[index];
  if (bits == 16) {
    uint16_t v;
    std::memcpy(&v, row + 2 * index, 2);
    return v;
  }
  const std::size_t bit = index * static_cast<std::size_t>(bits);
  return (row[bit / 8] >> (8 - bits - static_cast<int>(bit % 8))) & ((1u << bits) - 1);
}

// A sample of any depth as 8 bits.
// Copies `bits` bits from bit `from` of `source` to bit `to` of `target`,
// bits counted from the high bit of each byte, as TIFF packs samples.
void CopyBits(const uint8_t* source, std::size_t from, uint8_t* target, std::size_t to, std::size_t bits) {
  for (std::size_t i = 0; i < bits; ++i) {
    const std::size_t s = from + i, t = to + i;
    const auto mask = static_cast<uint8_t>(0x80u >> (t % 8));
    if ((source[s / 8] >> (7 - s % 8)) & 1)
      target[t / 8] |= mask;
    else
      target[t / 8] &= static_cast<uint8_t>(~mask);
  }
}

uint8_t EightBitSample(unsigned v, int bits) {
  if (bits == 16) return EightBits(static_cast<uint16_t>(v));
  if (bits == 8) return static_cast<uint8_t>(v);
  return static_cast<uint8_t>(v * 255 / ((1u << bits) - 1));
}

const char* ColourModelName(uint16_t photometric) {
  switch (photometric) {
    case PHOTOMETRIC_SEPARATED: return "CMYK (separated)";
    case PHOTOMETRIC_YCBCR: return "YCbCr without JPEG compression";
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB: return "CIE L*a*b*";
    case PHOTOMETRIC_LOGL:
    case PHOTOMETRIC_LOGLUV: return "LogLuv";
    case PHOTOMETRIC_MASK: return "transparency mask";
    default: return nullptr;
  }
}

// The value of a one-SHORT tag as the current directory stores it, read from
// the file itself where libtiff gives a value of its own: it takes a palette
// picture whose colour map is missing or short for a grey one, and a
// ResolutionUnit it does not know for inches.
std::optional<uint16_t> StoredShortTag(TIFF* tiff, uint16_t tag) {
  const thandle_t file = TIFFClientdata(tiff);
  const TIFFReadWriteProc read = TIFFGetReadProc(tiff);
  const TIFFSeekProc seek = TIFFGetSeekProc(tiff);
  const bool big = TIFFIsBigTIFF(tiff), swapped = TIFFIsByteSwapped(tiff);
  const auto readAt = [&](uint64_t at, void* into, tmsize_t bytes) {
    return seek(file, at, SEEK_SET) == at && read(file, into, bytes) == bytes;
  };
  const uint64_t directory = TIFFCurrentDirOffset(tiff);
  uint64_t entries = 0;
  if (big) {
    if (!readAt(directory, &entries, 8)) return std::nullopt;
    if (swapped) TIFFSwabLong8(&entries);
  } else {
    uint16_t count = 0;
    if (!readAt(directory, &count, 2)) return std::nullopt;
    if (swapped) TIFFSwabShort(&count);
    entries = count;
  }
  const uint64_t first = directory + (big ? 8 : 2), size = big ? 20 : 12;
  for (uint64_t i = 0; i < std::min<uint64_t>(entries, 4096); ++i) {
    uint16_t tagAndType[2];
    if (!readAt(first + i * size, tagAndType, 4)) return std::nullopt;
    if (swapped) TIFFSwabArrayOfShort(tagAndType, 2);
    if (tagAndType[0] != tag) continue;
    uint16_t value = 0;
    if (tagAndType[1] != TIFF_SHORT || !readAt(first + i * size + (big ? 12 : 8), &value, 2)) return std::nullopt;
    if (swapped) TIFFSwabShort(&value);
    return value;
  }
  return std::nullopt;
}

// The most bytes one byte of data can decode to under `compression`, or 0
// where no small bound is known (CCITT, JPEG and others).
uint64_t MostExpansion(uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 64;   // two bytes for a run of 128
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return 1032;  // deflate's own limit
    case COMPRESSION_LZW: return 4096;      // a 9-bit code for a string of up to 4096 bytes, with room
    default: return 0;
  }
}

}  // namespace

TiffRows::~TiffRows() { Close(); }

// libtiff's errors are kept (the first of a pass), its warnings dropped;
// neither reaches libtiff's printing handlers.
int TiffRows::OnError(TIFF*, void* self, const char* module, const char* format, va_list args) {
  auto* rows = static_cast<TiffRows*>(self);
  if (rows->problem_) return 1;
  // The file's name, which libtiff puts in many of its messages, is already
  // on the error line.
  std::string message = Formatted(module, format, args);
  for (std::size_t at; !rows->path_.empty() && (at = message.find(rows->path_ + ": ")) != std::string::npos;)
    message.erase(at, rows->path_.size() + 2);
  rows->problem_ = Problem(Reason::kDecoder, "TIFF data cannot be decoded: " + message);
  return 1;
}

// Warnings are dropped, but for those that tell of pixels made up: a strip or
// tile table libtiff mended (offsets it filled in, byte counts it estimated)
// refuses the file when it opens, and a JPEG codec's warning of missing or
// corrupt data at the next row.
int TiffRows::OnWarning(TIFF*, void* self, const char* module, const char* format, va_list args) {
  auto* rows = static_cast<TiffRows*>(self);
  if (module == nullptr) return 1;
  const std::string message = Formatted(nullptr, format, args);
  if (std::strcmp(module, "JPEGLib") != 0) {
    for (const char* table : {"StripOffsets", "StripByteCounts", "TileOffsets", "TileByteCounts"})
      if (!rows->mendedTable_ && message.find(table) != std::string::npos)
        rows->mendedTable_ = Problem(Reason::kDecoder, "TIFF strip or tile table cannot be used: " + message);
    return 1;
  }
  if (rows->lostPixels_) return 1;
  for (const char* lost : {"Corrupt JPEG data: premature end", "Corrupt JPEG data: bad", "Corrupt JPEG data: found marker",
                           "Premature end of JPEG", "Inconsistent progression", "Invalid SOS parameters"})
    if (message.rfind(lost, 0) == 0) rows->lostPixels_ = Problem(Reason::kDecoder, "TIFF data cannot be decoded: " + message);
  return 1;
}

bool TiffRows::Open(const std::string& path) {
  Close();
  StartOpen();
  lostPixels_ = Problem();
  mendedTable_ = Problem();
  // Messages libtiff sends to its process-wide handlers go nowhere.
  static std::once_flag quiet;
  std::call_once(quiet, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) {
    problem_ = Problem(Reason::kNoMemory);
    return false;
  }
  path_ = path;
  TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, this);
  TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, this);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kWholeDecodeBudgetBytes));
  tiff_ = TIFFOpenExt(path.c_str(), "rm", options);
  TIFFOpenOptionsFree(options);
  if (tiff_ == nullptr) {
    if (!problem_) problem_ = Problem(Reason::kDecoder, "cannot be opened as TIFF");
    return false;
  }
  if (mendedTable_) {
    problem_ = mendedTable_;
    Close();
    return false;
  }
  fileBytes_ = static_cast<uint64_t>(TIFFGetSizeProc(tiff_)(TIFFClientdata(tiff_)));
  uint32_t width = 0, height = 0;
  TIFFGetField(tiff_, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff_, TIFFTAG_IMAGELENGTH, &height);
  std::string problem;
  if (width == 0 || height == 0)
    problem = "TIFF picture without pixels (" + std::to_string(width) + " x " + std::to_string(height) + ")";
  else if (width > kMaxRowPixels || height > static_cast<uint32_t>(INT32_MAX))
    problem = "TIFF picture too large (" + std::to_string(width) + " x " + std::to_string(height) + " pixels)";
  else
    problem = LayoutProblem();
  if (!problem.empty()) {
    problem_ = Problem(Reason::kDecoder, problem);
    Close();
    return false;
  }
  NoteResolution();
  StartPicture(static_cast<int32_t>(width), static_cast<int32_t>(height));
  bgrRow_.resize(std::size_t{width} * 3);

  const uint64_t planeBits = uint64_t{bitsPerSample_} * (planar_ ? 1 : samplesPerPixel_);
  planeRowBytes_ = static_cast<std::size_t>((uint64_t{width} * planeBits + 7) / 8);
  // A file can hold only so many pixels for its size: a header that claims
  // more is refused before any buffer is sized by it.
  if (const uint64_t expansion = MostExpansion(compression_); expansion > 0) {
    const uint64_t pixelBytes = uint64_t{planeRowBytes_} * height * (planar_ ? samplesPerPixel_ : 1);
    if (pixelBytes / expansion > fileBytes_) {
      problem_ = Problem(Reason::kDecoder, "TIFF data cannot be decoded: the file is too short for its pixels (" +
                                               std::to_string(pixelBytes) + " bytes of samples from a file of " +
                                               std::to_string(fileBytes_) + " bytes)");
      Close();
      return false;
    }
  }
  const bool tiled = TIFFIsTiled(tiff_);
  uint32_t bandRows = 0;  // rows of a strip, or of a row of tiles
  if (tiled)
    TIFFGetField(tiff_, TIFFTAG_TILELENGTH, &bandRows);
  else
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_ROWSPERSTRIP, &bandRows);
  bandRows_ = std::clamp<uint32_t>(bandRows, 1, height);
  // Uncompressed strips of modest size are read whole, straight into the
  // band, which spares libtiff's copy of each row; other strips are decoded
  // row by row, so that memory stays flat in the strip size.
  const bool smallPlainStrips = !tiled && compression_ == COMPRESSION_NONE &&
                                uint64_t{bandRows_} * planeRowBytes_ <= kStripReadWholeBytes;
  banded_ = planar_ || tiled || smallPlainStrips;
  if (!banded_) {
    const uint64_t scanline = static_cast<uint64_t>(TIFFScanlineSize64(tiff_));
    if (scanline < planeRowBytes_) {
      problem_ = Problem(Reason::kDecoder, "TIFF rows shorter than their pixels");
      Close();
      return false;
    }
    // A header may claim rows of thousands of samples a pixel: the row buffer
    // is held to the budget before it is allocated.
    if (scanline > kWholeDecodeBudgetBytes) {
      problem_ = Problem(Reason::kDecoder, "TIFF rows too large to decode (" + std::to_string(scanline >> 20) +
                                               " MiB, at most " + std::to_string(kWholeDecodeBudgetBytes >> 20) +
                                               " MiB)");
      Close();
      return false;
    }
    scanline_.resize(static_cast<std::size_t>(scanline));
    problem_ = Problem();  // errors libtiff got over while reading the directory
    return true;
  }
  const uint64_t planes = planar_ ? samplesPerPixel_ : 1;
  const uint64_t bandBytes = planes * bandRows_ * planeRowBytes_;
  const uint64_t tileBytes = tiled ? static_cast<uint64_t>(TIFFTileSize64(tiff_)) : 0;
  if (bandBytes + tileBytes > kWholeDecodeBudgetBytes) {
    problem_ = Problem(Reason::kDecoder, "TIFF strips or tiles too large to decode (" + std::to_string((bandBytes + tileBytes) >> 20) +
               " MiB, at most " + std::to_string(kWholeDecodeBudgetBytes >> 20) + " MiB)");
    Close();
    return false;
  }
  band_.assign(static_cast<std::size_t>(bandBytes), 0);
  tile_.resize(static_cast<std::size_t>(tileBytes));
  bandValid_ = false;
  problem_ = Problem();  // errors libtiff got over while reading the directory
  return true;
}

std::string TiffRows::LayoutProblem() {
  uint16_t sampleFormat = SAMPLEFORMAT_UINT, planarConfig = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tiff_, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
  TIFFGetFieldDefaulted(tiff_, TIFFTAG_BITSPERSAMPLE, &bitsPerSample_);
  TIFFGetFieldDefaulted(tiff_, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel_);
  TIFFGetFieldDefaulted(tiff_, TIFFTAG_PLANARCONFIG, &planarConfig);
  TIFFGetFieldDefaulted(tiff_, TIFFTAG_COMPRESSION, &compression_);
  planar_ = planarConfig == PLANARCONFIG_SEPARATE;
  if (sampleFormat == SAMPLEFORMAT_IEEEFP) return "TIFF pictures with floating-point samples are not measured";
  if (sampleFormat != SAMPLEFORMAT_UINT)
    return "TIFF pictures with signed or complex samples are not measured (sample format " +
           std::to_string(sampleFormat) + ")";
  if (!TIFFGetField(tiff_, TIFFTAG_PHOTOMETRIC, &photometric_)) return "TIFF picture without a colour model";
  if (photometric_ != PHOTOMETRIC_PALETTE && StoredShortTag(tiff_, TIFFTAG_PHOTOMETRIC) == PHOTOMETRIC_PALETTE)
    return "palette TIFF picture without a palette (its colour map is missing or short)";
  if (photometric_ == PHOTOMETRIC_YCBCR && compression_ == COMPRESSION_JPEG) {
    // libtiff's JPEG codec gives such pictures as RGB.
    TIFFSetField(tiff_, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    photometric_ = PHOTOMETRIC_RGB;
  }
  if (const char* model = ColourModelName(photometric_))
    return std::string("TIFF colour model ") + model + " is not measured (only grey, palette and RGB)";
  const int bits = bitsPerSample_;
  switch (photometric_) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      colour_ = false;
      if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16)
        return "grey TIFF pictures with " + std::to_string(bits) + " bits per sample are not measured";
      return std::string();
    case PHOTOMETRIC_PALETTE: {
      colour_ = false;
      if (bits != 1 && bits != 2 && bits != 4 && bits != 8)
        return "palette TIFF pictures with " + std::to_string(bits) + " bits per sample are not measured";
      uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
      if (!TIFFGetField(tiff_, TIFFTAG_COLORMAP, &red, &green, &blue)) return "palette TIFF picture without a palette";
      const uint16_t* maps[3] = {red, green, blue};
      for (int c = 0; c < 3; ++c) {
        palette_[c].resize(std::size_t{1} << bits);
        for (std::size_t i = 0; i < palette_[c].size(); ++i) palette_[c][i] = EightBits(maps[c][i]);
      }
      return std::string();
    }
    case PHOTOMETRIC_RGB:
      colour_ = true;
      if (samplesPerPixel_ < 3)
        return "RGB TIFF picture with " + std::to_string(samplesPerPixel_) + " samples per pixel";
      if (bits != 8 && bits != 16)
        return "RGB TIFF pictures with " + std::to_string(bits) + " bits per sample are not measured";
      return std::string();
    default:
      return "TIFF colour model " + std::to_string(photometric_) + " is not measured (only grey, palette and RGB)";
  }
}

void TiffRows::NoteResolution() {
  float x = 0, y = 0;
  uint16_t unit = RESUNIT_INCH;
  const bool hasX = TIFFGetField(tiff_, TIFFTAG_XRESOLUTION, &x) != 0;
  const bool hasY = TIFFGetField(tiff_, TIFFTAG_YRESOLUTION, &y) != 0;
  TIFFGetFieldDefaulted(tiff_, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (!hasX || !hasY) {
    resolution_.what = "no XResolution and YResolution tags";
    return;
  }
  resolution_.what = "XResolution " + ResolutionNumber(x) + ", YResolution " + ResolutionNumber(y);
  if (const std::optional<uint16_t> stored = StoredShortTag(tiff_, TIFFTAG_RESOLUTIONUNIT);
      stored && (*stored < RESUNIT_NONE || *stored > RESUNIT_CENTIMETER)) {
    resolution_.what += " in ResolutionUnit " + std::to_string(*stored) + ", which is no unit";
    return;
  }
  if (unit != RESUNIT_INCH && unit != RESUNIT_CENTIMETER) {
    resolution_.what += " without a unit";
    return;
  }
  const double perInch = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
  resolution_.what += unit == RESUNIT_CENTIMETER ? " per centimetre" : " per inch";
  resolution_.found = x > 0 && y > 0;
  resolution_.xDpi = x * perInch;
  resolution_.yDpi = y * perInch;
}

// Whether strip or tile `strile` has its data in the file: an offset of 0
// or no bytes would read the rows from the file's header, or make them up,
// and bytes beyond the file's end are not there to decode.
bool TiffRows::HasItsData(uint32_t strile, const char* what) {
  const uint64_t offset = TIFFGetStrileOffset(tiff_, strile);
  const uint64_t bytes = TIFFGetStrileByteCount(tiff_, strile);
  const std::string where = std::string("TIFF ") + what + " " + std::to_string(strile);
  const std::string extent = "offset " + std::to_string(offset) + ", " + std::to_string(bytes) + " bytes";
  if (offset < 8 || bytes == 0) {
    problem_ = Problem(Reason::kDecoder, where + " has no data in the file (" + extent + ")");
    return false;
  }
  if (offset > fileBytes_ || bytes > fileBytes_ - offset) {
    problem_ = Problem(Reason::kDecoder, where + " lies beyond the end of the file (" + extent + "; the file has " +
                                             std::to_string(fileBytes_) + " bytes)");
    return false;
  }
  return true;
}

// Decodes the band that starts at picture row `firstRow`: for each plane, the
// strip, or the row of tiles, that holds it.
bool TiffRows::ReadBand(uint32_t firstRow) {
  bandValid_ = false;
  const uint16_t planes = planar_ ? samplesPerPixel_ : 1;
  const auto height = static_cast<uint32_t>(height_);
  const std::size_t rows = std::min(bandRows_, height - firstRow);
  for (uint16_t p = 0; p < planes; ++p) {
    uint8_t* plane = band_.data() + std::size_t{p} * bandRows_ * planeRowBytes_;
    if (!TIFFIsTiled(tiff_)) {
      const tmsize_t want = static_cast<tmsize_t>(rows * planeRowBytes_);
      const uint32_t strip = TIFFComputeStrip(tiff_, firstRow, p);
      if (!HasItsData(strip, "strip")) return false;
      if (TIFFReadEncodedStrip(tiff_, strip, plane, want) < want) {
        // An uncompressed strip fails only by its bytes running out, which
        // libtiff reports naming no row; a decoder's own message is kept.
        if (compression_ == COMPRESSION_NONE || !problem_)
          problem_ = Problem(Reason::kDecoder, "TIFF data cannot be decoded: Read error in the strip of rows " + std::to_string(firstRow) +
                     " to " + std::to_string(firstRow + rows - 1) +
                     " (the file or the strip ends before its last row)");
        return false;
      }
      continue;
    }
    uint32_t tileWidth = 0;
    TIFFGetField(tiff_, TIFFTAG_TILEWIDTH, &tileWidth);
    const std::size_t tileRowBytes = static_cast<std::size_t>(TIFFTileRowSize64(tiff_));
    const uint64_t planeBits = uint64_t{bitsPerSample_} * (planar_ ? 1 : samplesPerPixel_);
    for (uint32_t x = 0; x < static_cast<uint32_t>(width_); x += tileWidth) {
      if (!HasItsData(TIFFComputeTile(tiff_, x, firstRow, 0, p), "tile")) return false;
      if (TIFFReadTile(tiff_, tile_.data(), x, firstRow, 0, p) < 0) {
        if (!problem_) problem_ = Problem(Reason::kDecoder, "TIFF tile at " + std::to_string(x) + ", " + std::to_string(firstRow) +
                                         " cannot be read");
        return false;
      }
      const uint64_t firstBit = x * planeBits;
      if (firstBit % 8 == 0 && uint64_t{tileWidth} * planeBits % 8 == 0) {
        const std::size_t offset = static_cast<std::size_t>(firstBit / 8);
        const std::size_t bytes = std::min(tileRowBytes, planeRowBytes_ - offset);
        for (std::size_t r = 0; r < rows; ++r)
          std::memcpy(plane + r * planeRowBytes_ + offset, tile_.data() + r * tileRowBytes, bytes);
        continue;
      }
      // Tiles of samples narrower than a byte that end inside a byte: their
      // bits go to their place in the row.
      const uint64_t bits = std::min<uint64_t>(tileWidth, static_cast<uint32_t>(width_) - x) * planeBits;
      for (std::size_t r = 0; r < rows; ++r)
        CopyBits(tile_.data() + r * tileRowBytes, 0, plane + r * planeRowBytes_, static_cast<std::size_t>(firstBit),
                 static_cast<std::size_t>(bits));
    }
  }
  bandStart_ = firstRow;
  bandValid_ = true;
  return true;
}

// One row of samples as blue, green, red: samples[c] is the row holding
// colour c (or the grey or palette index for c = 0), its samples `step` apart.
void TiffRows::ToBgr(const std::array<const uint8_t*, 3>& samples, int step) {
  const int bits = bitsPerSample_;
  uint8_t* const row = RowOut(bgrRow_);
  uint8_t* out = row;
  const auto n = static_cast<std::size_t>(width_);
  const auto stride = static_cast<std::size_t>(step);
  if (colour_) {
    if (bits == 8 && stride == 3 && samples[1] == samples[0] + 1) {
      SwapRedAndBlue(samples[0], n, out);
    } else if (bits == 8 && samples[1] == samples[0] + 1) {
      const uint8_t* in = samples[0];
      for (std::size_t x = 0; x < n; ++x, in += stride, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
      }
    } else {
      for (std::size_t x = 0; x < n; ++x, out += 3)
        for (int c = 0; c < 3; ++c) out[2 - c] = EightBitSample(SampleAt(samples[c], x * stride, bits), bits);
    }
  } else if (photometric_ == PHOTOMETRIC_PALETTE) {
    for (std::size_t x = 0; x < n; ++x, out += 3) {
      const unsigned index = SampleAt(samples[0], x * stride, bits);
      out[0] = palette_[2][index];
      out[1] = palette_[1][index];
      out[2] = palette_[0][index];
    }
  } else {
    const bool inverted = photometric_ == PHOTOMETRIC_MINISWHITE;
    for (std::size_t x = 0; x < n; ++x, out += 3) {
      const uint8_t v = EightBitSample(SampleAt(samples[0], x * stride, bits), bits);
      out[0] = out[1] = out[2] = inverted ? static_cast<uint8_t>(255 - v) : v;
    }
  }
  bgr_ = row;
}

bool TiffRows::DecodeNextRow() {
  if (tiff_ == nullptr) return false;
  const auto y = static_cast<uint32_t>(nextRow_);
  const uint8_t* row;
  if (!banded_) {
    if (y % bandRows_ == 0 && !HasItsData(TIFFComputeStrip(tiff_, y, 0), "strip")) return false;
    if (TIFFReadScanline(tiff_, scanline_.data(), y, 0) < 0) {
      if (!problem_) problem_ = Problem(Reason::kDecoder, "TIFF row " + std::to_string(y) + " cannot be read");
      return false;
    }
    row = scanline_.data();
  } else {
    if (!bandValid_ || y < bandStart_ || y >= bandStart_ + bandRows_) {
      if (!ReadBand(y - y % bandRows_)) return false;
    }
    row = band_.data() + (y - bandStart_) * planeRowBytes_;
  }
  if (planar_) {
    const std::size_t planeBytes = std::size_t{bandRows_} * planeRowBytes_;
    ToBgr({row, colour_ ? row + planeBytes : row, colour_ ? row + 2 * planeBytes : row}, 1);
  } else {
    // Contiguous samples: colour c of a pixel is its sample c.
    ToBgr({row, row + (colour_ ? bitsPerSample_ / 8 : 0), row + (colour_ ? 2 * (bitsPerSample_ / 8) : 0)},
          samplesPerPixel_);
  }
  if (lostPixels_) {
    problem_ = lostPixels_;
    return false;
  }
  problem_ = Problem();  // errors libtiff got over on the way to this row
  return true;
}

void TiffRows::Close() {
  StopDecodingAhead();
  if (tiff_ != nullptr) TIFFClose(tiff_);
  tiff_ = nullptr;
  band_ = std::vector<uint8_t>();
  tile_ = std::vector<uint8_t>();
  scanline_ = std::vector<uint8_t>();
}

}  // namespace vrn
