/*
 * Finds the horizontal and vertical resolution in an EXIF block and turns them into dots per inch.
 * ReadExifResolution walks the first image directory of the TIFF structure, and TiffBytes reads
 * each number in the block's own byte order, giving an empty optional where the bytes would run
 * past the end. The caller's resolution is written only after both values have been found.
 */
#include "engine/formats/exif_resolution.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace vrn {

namespace {

class TiffBytes {
 public:
  TiffBytes(const uint8_t* data, std::size_t size, bool bigEndian) : data_(data), size_(size), big_(bigEndian) {}
  std::optional<uint32_t> At(std::size_t offset, int bytes) const {
    // Subtracting after the first test avoids the overflow that offset + bytes could have: with
    // size 10, offset 8 and 4 bytes, 10 - 8 = 2 is too few.
    if (offset > size_ || size_ - offset < static_cast<std::size_t>(bytes)) return std::nullopt;
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      const uint32_t b = data_[offset + static_cast<std::size_t>(i)];
      v |= big_ ? b << (8 * (bytes - 1 - i)) : b << (8 * i);
    }
    return v;
  }

 private:
  const uint8_t* data_;
  std::size_t size_;
  bool big_;
};

constexpr uint16_t kXResolution = 282;
constexpr uint16_t kYResolution = 283;
constexpr uint16_t kResolutionUnit = 296;
constexpr uint16_t kRational = 5;
constexpr uint16_t kShort = 3;

}  // namespace

std::string ResolutionNumber(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string shown = text;
  // The decimal point stops the trimming, so whole numbers keep their zeros: "300.00" becomes
  // "300." and then "300", while "72.50" becomes "72.5".
  shown.erase(shown.find_last_not_of('0') + 1);
  if (shown.back() == '.') shown.pop_back();
  return shown;
}

void ReadExifResolution(const uint8_t* block, std::size_t size, StoredResolution& resolution) {
  static const char kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (size < 14 || std::memcmp(block, kExif, 6) != 0) return;
  const uint8_t* tiff = block + 6;
  const std::size_t tiffSize = size - 6;
  bool big;
  if (tiff[0] == 'I' && tiff[1] == 'I')
    big = false;
  else if (tiff[0] == 'M' && tiff[1] == 'M')
    big = true;
  else
    return;
  const TiffBytes bytes(tiff, tiffSize, big);
  const std::optional<uint32_t> ifd = bytes.At(4, 4);
  if (!ifd) return;
  const std::optional<uint32_t> entries = bytes.At(*ifd, 2);
  if (!entries) return;
  std::optional<double> x, y;
  uint32_t unit = 2;  // inch, when the tag is absent
  for (uint32_t i = 0; i < *entries; ++i) {
    // Entries of 12 bytes follow the 2-byte count: with the directory at 8, entry 2 begins at 8 +
    // 2 + 24 = 34.
    const std::size_t entry = std::size_t{*ifd} + 2 + 12 * std::size_t{i};
    const std::optional<uint32_t> tag = bytes.At(entry, 2), type = bytes.At(entry + 2, 2);
    if (!tag || !type) return;
    if ((*tag == kXResolution || *tag == kYResolution) && *type == kRational) {
      // A rational takes 8 bytes, too many for the entry's 4-byte value field, which holds its
      // offset from the TIFF header instead.
      const std::optional<uint32_t> offset = bytes.At(entry + 8, 4);
      if (!offset) continue;
      const std::optional<uint32_t> numerator = bytes.At(*offset, 4), denominator = bytes.At(std::size_t{*offset} + 4, 4);
      if (!numerator || !denominator || *denominator == 0) continue;
      (*tag == kXResolution ? x : y) = static_cast<double>(*numerator) / *denominator;
    } else if (*tag == kResolutionUnit && *type == kShort) {
      if (const std::optional<uint32_t> value = bytes.At(entry + 8, 2)) unit = *value;
    }
  }
  if (!x || !y) return;
  resolution.what = "EXIF XResolution " + ResolutionNumber(*x) + ", YResolution " + ResolutionNumber(*y);
  if (unit != 2 && unit != 3) {
    resolution.what += unit == 1 ? " without a unit" : " in ResolutionUnit " + std::to_string(unit) + ", which is no unit";
    resolution.found = false;
    return;
  }
  // 118.11 per centimetre gives 118.11 * 2.54, about 300 per inch.
  const double perInch = unit == 3 ? 2.54 : 1.0;
  resolution.what += unit == 3 ? " per centimetre" : " per inch";
  resolution.found = true;
  resolution.xDpi = *x * perInch;
  resolution.yDpi = *y * perInch;
}

}  // namespace vrn
