#pragma once
// The marked picture of --mark, written as the segmentation pass paints it:
// an uncompressed 24-bit bottom-up bitmap whose rows leave for the file, bottom
// row first, as soon as the pass can no longer paint them. The pass walks the
// rows from the bottom up and paints only the row it reads and the one below,
// so two rows are held, whatever the picture's size, besides a block of the
// input's rows read at once and a block of written rows sent at once.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/canvas.h"
#include "engine/measure/opened_picture.h"

namespace vrn::run {

class MarkedBitmapWriter final : public Canvas {
 public:
  // The marked copy of `picture`, an opened bitmap whose unpainted rows it
  // copies as it needs them.
  explicit MarkedBitmapWriter(OpenedPicture& picture);
  ~MarkedBitmapWriter() override;
  MarkedBitmapWriter(const MarkedBitmapWriter&) = delete;
  MarkedBitmapWriter& operator=(const MarkedBitmapWriter&) = delete;

  // Memory the writer holds for a picture of this width.
  static uint64_t MemoryNeeded(const OpenedPicture& picture);

  // Creates the temporary file in `folder`, header written.
  Problem Begin(const std::string& folder);

  void SetPixel(int x, int y, Color color) override;
  void FillSpan(int y, int firstX, int lastX, Color color) override;
  // The batch command's record never has a selection band to invert.
  void InvertRectangle(int x1, int y1, int x2, int y2) override;

  // Writes the rows not written yet and renames the file to `target`; the
  // temporary file is gone either way.
  Problem Finish(const std::string& target);

 private:
  // Bytes a block of rows read or written at once holds at most, but for a
  // single row longer than that.
  static constexpr std::size_t kBlockBytes = std::size_t{256} << 10;
  // The rows of a block of rows of `rowBytes` each, of a picture `height` high.
  static int BlockRows(int64_t rowBytes, int height);

  // Row y of the picture, ready to paint; nullptr once writing has failed.
  uint8_t* Reach(int y);
  void LoadRow(int y);
  // The stored bytes of input row y, read with the rows below it in one
  // block; nullptr when the file ends before it.
  const uint8_t* StoredRow(int y);
  void WriteNextRow();
  void SendWritten();
  void Fail(Problem reason);

  OpenedPicture& picture_;
  int width_, height_;
  int pixelBytes_;
  int32_t xPelsPerMetre_, yPelsPerMetre_;
  std::size_t rowBytes_;             // a written row, padding included
  std::vector<uint8_t> rows_;        // two written rows: picture row y at (y & 1)
  std::vector<uint8_t> input_;       // stored rows inputLow_ .. inputHigh_ of the input, in file order
  int inputLow_ = 0, inputHigh_ = -1;
  std::vector<uint8_t> written_;     // rows written, not yet sent to the file
  int next_;                         // the next row to write; rows are written from height - 1 down to 0
  int lowestLoaded_;                 // rows lowestLoaded_ .. next_ are held (none when above next_)
  int output_ = -1;
  std::string temporary_;
  Problem problem_;
};

}  // namespace vrn::run
