#pragma once
// Test helpers: small bitmaps built pixel by pixel and written as files, a
// temporary folder, and a notifier that records what it was told.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/bitmap/bmp_format.h"
#include "engine/base/canvas.h"

namespace vrn::test {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

class TestPicture {
 public:
  TestPicture(int width, int height, Rgb fill = {255, 255, 255})
      : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height, fill) {}
  int Width() const { return width_; }
  int Height() const { return height_; }
  Rgb& At(int x, int y) { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }
  const Rgb& At(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }
  void Fill(int left, int top, int right, int bottom, Rgb colour) {
    for (int y = top; y <= bottom; ++y)
      for (int x = left; x <= right; ++x) At(x, y) = colour;
  }
  // The picture as an in-memory canvas, as a picture window would show it.
  MemoryCanvas ToCanvas() const {
    MemoryCanvas canvas(width_, height_);
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) canvas.SetPixel(x, y, MakeColor(At(x, y).r, At(x, y).g, At(x, y).b));
    return canvas;
  }

 private:
  int width_, height_;
  std::vector<Rgb> pixels_;
};

struct BitmapOptions {
  uint16_t bitCount = 24;              // 24 or 32 write pixels; any other value writes 24-bit pixels
  uint32_t compression = 0;
  bool topDown = false;                // store rows top-down (negative height)
  int32_t pixelsPerMetre = 3937;       // 100 dpi
  std::optional<int32_t> yPixelsPerMetreField;  // another vertical resolution
  int32_t infoHeaderBytes = 40;        // 40, or 108 or 124 with the longer headers' further fields 0
  uint32_t paletteEntries = 0;         // a grey colour table after the headers, counted in biClrUsed
  std::vector<uint8_t> beforePixels;   // bytes between the headers (and colour table) and the pixels
  std::optional<int32_t> infoSizeField;  // biSize to write instead of infoHeaderBytes
  std::optional<int32_t> widthField;   // header values to write instead of the true ones
  std::optional<int32_t> heightField;
  std::optional<uint32_t> dataOffsetField;
  uint8_t paddingByte = 0;
  uint8_t fourthByte = 255;            // the unused or alpha byte of 32-bit pixels
};

inline void PutLe(std::vector<uint8_t>& out, std::size_t at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The little-endian bytes of the three masks of a 32-bit BI_BITFIELDS file.
inline std::vector<uint8_t> UsualMasks() {
  const BitmapMaskBytes masks = EncodeBitmapMasks(kByteMasks);
  return std::vector<uint8_t>(masks.begin(), masks.end());
}

inline std::vector<uint8_t> EncodeBitmap(const TestPicture& picture, const BitmapOptions& options = {}) {
  const uint16_t pixelBits = options.bitCount == 32 ? 32 : 24;
  const int pixelBytes = pixelBits / 8;
  const auto rowBytes = static_cast<std::size_t>(StoredRowBytes(picture.Width(), pixelBits));
  const int32_t height = options.topDown ? -picture.Height() : picture.Height();
  const std::size_t headersEnd = kFileHeaderBytes + options.infoHeaderBytes;
  const std::size_t paletteBytes = std::size_t{options.paletteEntries} * kPaletteEntryBytes;
  const std::size_t dataOffset = headersEnd + paletteBytes + options.beforePixels.size();
  BitmapHeaders headers = UncompressedHeaders(picture.Width(), height, pixelBits, options.pixelsPerMetre,
                                              static_cast<uint32_t>(dataOffset - kBitmapHeaderBytes));
  headers.file.bfOffBits = options.dataOffsetField.value_or(headers.file.bfOffBits);
  headers.info.biSize = options.infoSizeField.value_or(options.infoHeaderBytes);
  headers.info.biWidth = options.widthField.value_or(picture.Width());
  headers.info.biHeight = options.heightField.value_or(height);
  headers.info.biYPelsPerMeter = options.yPixelsPerMetreField.value_or(headers.info.biYPelsPerMeter);
  headers.info.biBitCount = options.bitCount;
  headers.info.biCompression = options.compression;
  headers.info.biClrUsed = options.paletteEntries;
  std::vector<uint8_t> out(dataOffset + rowBytes * picture.Height(), 0);
  const BitmapHeaderBytes headerBytes = EncodeBitmapHeaders(headers);
  std::copy(headerBytes.begin(), headerBytes.end(), out.begin());
  for (std::size_t i = 0; i < options.paletteEntries; ++i) {
    uint8_t* entry = out.data() + headersEnd + i * kPaletteEntryBytes;
    entry[0] = entry[1] = entry[2] = static_cast<uint8_t>(i);
  }
  std::copy(options.beforePixels.begin(), options.beforePixels.end(), out.begin() + headersEnd + paletteBytes);
  for (int y = 0; y < picture.Height(); ++y) {
    const int storedRow = options.topDown ? y : picture.Height() - 1 - y;
    uint8_t* row = out.data() + dataOffset + rowBytes * storedRow;
    for (int x = 0; x < picture.Width(); ++x) {
      const Rgb& p = picture.At(x, y);
      row[x * pixelBytes] = p.b;
      row[x * pixelBytes + 1] = p.g;
      row[x * pixelBytes + 2] = p.r;
      if (pixelBytes == 4) row[x * pixelBytes + 3] = options.fourthByte;
    }
    for (std::size_t i = static_cast<std::size_t>(picture.Width()) * pixelBytes; i < rowBytes; ++i)
      row[i] = options.paddingByte;
  }
  return out;
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const std::filesystem::path& path) {
  const std::vector<uint8_t> bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

inline std::filesystem::path WriteBitmap(const std::filesystem::path& path, const TestPicture& picture,
                                         const BitmapOptions& options = {}) {
  WriteBytes(path, EncodeBitmap(picture, options));
  return path;
}

// A folder of its own under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::random_device seed;
    path_ = std::filesystem::temp_directory_path() / ("vrn-test-" + std::to_string(seed()) + std::to_string(seed()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

class RecordingNotifier final : public Notifier {
 public:
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  std::vector<std::string> messages;
};

// A leaf-like picture: pale paper with dark green ellipses and some noise;
// with `touching`, a bar 4 pixels high joins each ellipse to the next, as
// leaves laid touching are joined.
inline TestPicture LeafScene(int width, int height, unsigned seed = 1, bool touching = false) {
  TestPicture picture(width, height, {240, 242, 238});
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> noise(-6, 6);
  const int leaves = 5;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      bool inLeaf = false;
      for (int i = 0; i < leaves; ++i) {
        const double cx = width * (i + 0.5) / leaves;
        const double cy = height * (0.3 + 0.4 * ((i * 37) % 10) / 10.0);
        const double rx = width / (2.5 * leaves), ry = height / 5.0;
        const double dx = (x - cx) / rx, dy = (y - cy) / ry;
        if (dx * dx + dy * dy <= 1.0) inLeaf = true;
      }
      const int bar = static_cast<int>(height * 0.45);
      if (touching && y >= bar - 2 && y <= bar + 1 && x >= width / 10 && x <= width - width / 10) inLeaf = true;
      const int n = noise(random);
      Rgb& p = picture.At(x, y);
      if (inLeaf)
        p = {static_cast<uint8_t>(40 + n), static_cast<uint8_t>(110 + n), static_cast<uint8_t>(35 + n)};
      else
        p = {static_cast<uint8_t>(240 + n), static_cast<uint8_t>(242 + n), static_cast<uint8_t>(238 + n)};
    }
  }
  return picture;
}

}  // namespace vrn::test
