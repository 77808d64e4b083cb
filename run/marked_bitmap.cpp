/*
 * Writes a painted 24-bit copy of an opened bitmap without holding the whole picture. Begin
 * creates a temporary file and writes the headers; painting goes through FillSpan to Reach, which
 * loads input rows and moves finished ones to written_. Finish writes what is left and gives the
 * file its name. Rows go from height - 1 down to 0, so painting cannot return to a row already
 * written. The first failure stays in problem_, stops further loading and writing, and is what
 * Finish returns.
 */
#include "run/marked_bitmap.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "run/temporary_files.h"
#include "run/picture_names.h"
#include "run/write_all.h"

#include "engine/base/errors.h"
#include "engine/bitmap/bitmap_layout.h"
#include "engine/bitmap/bmp_format.h"

namespace vrn::run {

namespace {


// Reads errno, so call it before anything else can change it.
Problem SystemProblem(const char* what) { return {Reason::kMarkFailed, std::string(what) + ": " + std::strerror(errno)}; }

}  // namespace

MarkedBitmapWriter::MarkedBitmapWriter(OpenedPicture& picture)
    : picture_(picture),
      width_(picture.Width()),
      height_(picture.Height()),
      pixelBytes_(picture.Layout().pixelBytes),
      xPelsPerMetre_(picture.Headers().info.biXPelsPerMeter),
      yPelsPerMetre_(picture.Headers().info.biYPelsPerMeter),
      rowBytes_(static_cast<std::size_t>(StoredRowBytes(width_, 24))),
      rows_(2 * rowBytes_, 0),
      next_(height_ - 1),
      lowestLoaded_(height_) {
  // The capacity reserved here is also the limit at which WriteNextRow sends the block, so it must
  // hold at least one row.
  written_.reserve(static_cast<std::size_t>(BlockRows(static_cast<int64_t>(rowBytes_), height_)) * rowBytes_);
}

// Whole rows that fit in kBlockBytes, 262144: rows of 3000 bytes give 87, while a row of 300000
// gives 0, raised to 1 so that work still advances.
int MarkedBitmapWriter::BlockRows(int64_t rowBytes, int height) {
  return static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(kBlockBytes) / rowBytes, 1, std::max(height, 1)));
}

MarkedBitmapWriter::~MarkedBitmapWriter() {
  if (output_ >= 0) ::close(output_);
  if (!temporary_.empty()) RemoveTemporaryFile(temporary_);
}

// Counts the two held rows and both blocks, using the BlockRows that also sizes the buffers. A
// 24-bit picture 1000 wide and 2000 high needs 6000 + 261000 + 261000 = 528000 bytes.
uint64_t MarkedBitmapWriter::MemoryNeeded(const OpenedPicture& picture) {
  const int64_t written = StoredRowBytes(picture.Width(), 24);
  const int64_t stored = picture.Layout().rowBytes;
  return static_cast<uint64_t>(2 * written + BlockRows(written, picture.Height()) * written +
                               BlockRows(stored, picture.Height()) * stored);
}

Problem MarkedBitmapWriter::Begin(const std::string& folder) {
  const uint64_t imageBytes = uint64_t{rowBytes_} * static_cast<uint64_t>(height_);
  // A bitmap's header keeps the file size in 32 bits.
  if (kBitmapHeaderBytes + imageBytes > 0xFFFFFFFFu) return {Reason::kMarkFailed, "marked picture too large for a bitmap file"};
  output_ = CreateTemporaryFile(folder, temporary_);
  if (output_ < 0) return SystemProblem("cannot write the marked picture");

  BitmapHeaders headers = UncompressedHeaders(width_, height_, 24, xPelsPerMetre_);
  headers.info.biYPelsPerMeter = yPelsPerMetre_;
  const BitmapHeaderBytes header = EncodeBitmapHeaders(headers);
  // The file's blocks taken at once, not page by page as the rows come; a
  // file system that cannot reserve them takes them as before.
  (void)::posix_fallocate(output_, 0, static_cast<off_t>(kBitmapHeaderBytes + imageBytes));
  if (!WriteAll(output_, header.data(), header.size())) return SystemProblem("cannot write the marked picture");
  return {};
}

void MarkedBitmapWriter::Fail(Problem reason) {
  if (!problem_) problem_ = std::move(reason);
}

const uint8_t* MarkedBitmapWriter::StoredRow(int y) {
  const BitmapLayout& layout = picture_.Layout();
  if (y < inputLow_ || y > inputHigh_) {
    // Rows are asked for from the top of the picture's rows down to row 0:
    // the block holds y and the rows below it.
    const int low = std::max(0, y - BlockRows(layout.rowBytes, height_) + 1);
    // The lower of the two end offsets starts the block, whether the file stores its rows
    // bottom-up or top-down.
    const int64_t first = std::min(StoredRowOffset(layout, low), StoredRowOffset(layout, y));
    input_.resize(static_cast<std::size_t>(y - low + 1) * static_cast<std::size_t>(layout.rowBytes));
    const std::size_t got = picture_.File().ReadAt(first, input_.data(), input_.size());
    // A file cut short gives fewer bytes, and this smaller size lets the check below notice the
    // absent rows.
    input_.resize(got);
    inputLow_ = low;
    inputHigh_ = y;
  }
  const int64_t at =
      StoredRowOffset(layout, y) - std::min(StoredRowOffset(layout, inputLow_), StoredRowOffset(layout, inputHigh_));
  // Only the row's pixels have to be there, not its padding.
  if (at + static_cast<int64_t>(width_) * pixelBytes_ > static_cast<int64_t>(input_.size())) return nullptr;
  return input_.data() + at;
}

// Copies row y of the input into its place, blue, green, red, padding zero.
void MarkedBitmapWriter::LoadRow(int y) {
  uint8_t* row = rows_.data() + static_cast<std::size_t>(y & 1) * rowBytes_;
  const uint8_t* stored = nullptr;
  try {
    stored = StoredRow(y);
  } catch (const InOutError& error) {
    Fail({Reason::kMarkFailed, std::string("read failed for the marked picture: ") + std::strerror(error.ErrorNumber())});
    return;
  }
  if (stored == nullptr) {
    Fail(Reason::kFileChanged);
    return;
  }
  if (pixelBytes_ == 3) {
    std::memcpy(row, stored, 3 * static_cast<std::size_t>(width_));
  } else {
    for (int x = 0; x < width_; ++x) std::memcpy(row + 3 * x, stored + 4 * x, 3);
  }
  std::fill(row + 3 * static_cast<std::size_t>(width_), row + rowBytes_, uint8_t{0});
  lowestLoaded_ = y;
}

void MarkedBitmapWriter::SendWritten() {
  if (!problem_ && !written_.empty() && !WriteAll(output_, written_.data(), written_.size()))
    Fail(SystemProblem("cannot write the marked picture"));
  // Cleared after a failure too, so that written_ stays within its capacity.
  written_.clear();
}

void MarkedBitmapWriter::WriteNextRow() {
  if (lowestLoaded_ > next_) LoadRow(next_);
  if (written_.size() + rowBytes_ > written_.capacity()) SendWritten();
  const uint8_t* row = rows_.data() + static_cast<std::size_t>(next_ & 1) * rowBytes_;
  written_.insert(written_.end(), row, row + rowBytes_);
  --next_;
}

// Writes rows until next_ is at most y + 1, then loads down to y, so row y + 1 stays paintable. In
// a picture 10 high, a first Reach(7) writes row 9 and then loads rows 8 and 7. Row 7 takes the
// slot of row 9, which must have gone to written_ by then.
uint8_t* MarkedBitmapWriter::Reach(int y) {
  if (y > next_) {
    Fail({Reason::kMarkFailed, "the marked picture was painted out of row order"});
    return nullptr;
  }
  while (!problem_ && next_ > y + 1) WriteNextRow();
  while (!problem_ && lowestLoaded_ > y) LoadRow(lowestLoaded_ > next_ ? next_ : lowestLoaded_ - 1);
  if (problem_) return nullptr;
  return rows_.data() + static_cast<std::size_t>(y & 1) * rowBytes_;
}

void MarkedBitmapWriter::SetPixel(int x, int y, Color color) { FillSpan(y, x, x, color); }

void MarkedBitmapWriter::FillSpan(int y, int firstX, int lastX, Color color) {
  firstX = std::max(firstX, 0);
  lastX = std::min(lastX, width_ - 1);
  // Returning before Reach keeps painting outside the picture from writing any rows.
  if (y < 0 || y >= height_ || firstX > lastX) return;
  uint8_t* row = Reach(y);
  if (row == nullptr) return;
  const uint8_t pixel[3] = {BlueOf(color), GreenOf(color), RedOf(color)};
  for (int x = firstX; x <= lastX; ++x) std::memcpy(row + 3 * x, pixel, 3);
}

void MarkedBitmapWriter::InvertRectangle(int, int, int, int) {
  throw std::logic_error("a marked bitmap is written row by row: no band can be inverted on it");
}

Problem MarkedBitmapWriter::Finish(const std::string& target) {
  while (!problem_ && next_ >= 0) WriteNextRow();
  SendWritten();
  if (!problem_ && ::close(output_) != 0) Fail(SystemProblem("cannot write the marked picture"));
  output_ = -1;
  if (!problem_) {
    // Emptied before the commit, so that the destructor does not remove that name again.
    const std::string temporary = std::move(temporary_);
    temporary_.clear();
    if (CommitTemporaryFileAsNew(temporary, target) != 0)
      Fail(errno == EEXIST ? Problem(Reason::kMarkFailed, ExistingMarkText(target))
                           : SystemProblem("cannot write the marked picture"));
  }
  return problem_;
}

}  // namespace vrn::run
