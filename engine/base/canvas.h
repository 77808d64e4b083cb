#pragma once
// What the engine paints on and reports through. The picture window implements
// both over its displayed image and its message box; tests and the batch command
// use the in-memory forms below.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vrn {

// A 24-bit colour number: low byte red, then green, then blue.
using Color = uint32_t;
inline constexpr Color kWhite = 0xFFFFFF;
inline constexpr Color kBlack = 0x000000;
inline constexpr Color kGreen = 0x008000;
inline constexpr Color kEdgeColour = 0xFFFF00;  // red 0, green 255, blue 255

inline constexpr uint8_t RedOf(Color c) { return static_cast<uint8_t>(c & 0xFF); }
inline constexpr uint8_t GreenOf(Color c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
inline constexpr uint8_t BlueOf(Color c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }
inline constexpr Color MakeColor(uint8_t red, uint8_t green, uint8_t blue) {
  return Color{red} | (Color{green} << 8) | (Color{blue} << 16);
}

// The pixels an inverting rectangle covers, as inclusive bounds.
struct PixelRect {
  int left, top, right, bottom;
  bool operator==(const PixelRect&) const = default;
};

// Coverage of the rectangle primitive: the corners may come in either order;
// the lower x and y are covered, the higher ones are not, so a rectangle whose
// corners share an x or a y covers nothing. Clipped to width x height.
std::optional<PixelRect> RectangleCoverage(int x1, int y1, int x2, int y2, int width, int height);

class Canvas {
 public:
  virtual ~Canvas() = default;
  // Paints one pixel; a pixel outside the picture is ignored.
  virtual void SetPixel(int x, int y, Color color) = 0;
  // Paints pixels firstX..lastX of row y; the same as SetPixel for each of them.
  virtual void FillSpan(int y, int firstX, int lastX, Color color);
  // Replaces every pixel that RectangleCoverage gives by its inverse
  // (255 minus each channel), outline and interior alike.
  virtual void InvertRectangle(int x1, int y1, int x2, int y2) = 0;
};

// Paints nothing: for measurements whose marks nobody looks at.
class NullCanvas final : public Canvas {
 public:
  void SetPixel(int, int, Color) override {}
  void FillSpan(int, int, int, Color) override {}
  void InvertRectangle(int, int, int, int) override {}
};

// A picture held in memory, three bytes per pixel (red, green, blue), rows top down.
class MemoryCanvas final : public Canvas {
 public:
  MemoryCanvas(int width, int height, Color fill = kWhite);

  int Width() const { return width_; }
  int Height() const { return height_; }
  Color Pixel(int x, int y) const;
  const std::vector<uint8_t>& Bytes() const { return rgb_; }
  uint8_t* Row(int y) { return rgb_.data() + static_cast<std::size_t>(y) * width_ * 3; }

  void SetPixel(int x, int y, Color color) override;
  void FillSpan(int y, int firstX, int lastX, Color color) override;
  void InvertRectangle(int x1, int y1, int x2, int y2) override;

 private:
  int width_;
  int height_;
  std::vector<uint8_t> rgb_;
};

// Receives the engine's one message ("Tis file is not 24-bit Bitmap file").
class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void ShowMessage(const std::string& text) = 0;
};

class SilentNotifier final : public Notifier {
 public:
  void ShowMessage(const std::string&) override {}
};

}  // namespace vrn
