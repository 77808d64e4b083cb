/*
 * Moves pixels between bitmap files, which store blue, green, red, and a MemoryCanvas, which holds
 * red, green, blue from the top row down. LoadPicture seeks to the stored rows through a record
 * that is already open. WriteBitmap24 writes a whole canvas under a temporary name and renames it
 * at the end, so a failed write leaves the target as it was.
 */
#include "cli/marked_bitmap.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <vector>

#include "engine/bmp_format.h"

namespace vrn::cli {

void LoadPicture(LeafAnalysis& record, MemoryCanvas& canvas) {
  // The canvas was sized from an earlier read of the header; a file rewritten
  // since may claim more, so only what fits the canvas is copied.
  const int width = std::min(record.PictureWidth(), canvas.Width());
  const int height = std::min(record.PictureHeight(), canvas.Height());
  const int pixelBytes = record.PixelBytes;
  std::vector<uint8_t> stored(static_cast<std::size_t>(record.RowBytes));
  for (int y = 0; y < height; ++y) {
    // A bottom-up file stores the last picture row first: with 100 rows, canvas row 0 comes from
    // stored row 99. The record's own height counts here, not the clipped one.
    const int64_t storedRow = record.TopDown() ? y : int64_t{record.PictureHeight()} - 1 - y;
    record.BmpFile.Seek(record.DataOffset + storedRow * record.RowBytes);
    const std::size_t got = record.BmpFile.Read(stored.data(), stored.size());
    // A short read still gives its whole pixels: 10 bytes of 3-byte pixels fill 3, and the rest of
    // the row stays as it was.
    const int pixels = std::min<int64_t>(width, static_cast<int64_t>(got) / pixelBytes);
    uint8_t* rgb = canvas.Row(y);
    for (int x = 0; x < pixels; ++x) {
      const uint8_t* p = stored.data() + static_cast<std::ptrdiff_t>(x) * pixelBytes;
      rgb[3 * x] = p[2];
      rgb[3 * x + 1] = p[1];
      rgb[3 * x + 2] = p[0];
    }
  }
}

namespace {

// write may take fewer bytes than asked or be interrupted by a signal, so it goes on from where it
// stopped.
bool WriteAll(int fd, const uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t done = ::write(fd, data, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

std::atomic<unsigned> temporaryCounter{0};

}  // namespace

std::string WriteBitmap24(const std::string& path, const MemoryCanvas& canvas, int32_t xPelsPerMetre,
                          int32_t yPelsPerMetre) {
  const int width = canvas.Width();
  const int height = canvas.Height();
  const auto rowBytes = static_cast<uint64_t>(StoredRowBytes(width, 24));
  const uint64_t fileBytes = kBitmapHeaderBytes + rowBytes * height;
  // The file size field of a bitmap header has 32 bits.
  if (fileBytes > 0xFFFFFFFFu) return "marked picture too large for a bitmap file";
  BitmapHeaders headers = UncompressedHeaders(width, height, 24, xPelsPerMetre);
  headers.info.biYPelsPerMeter = yPelsPerMetre;
  const BitmapHeaderBytes header = EncodeBitmapHeaders(headers);

  const std::filesystem::path target(path);
  // The process id and the counter keep jobs and processes from sharing a name. The target's own
  // folder keeps the rename within one file system.
  const std::filesystem::path temporary =
      target.parent_path() / ("." + target.filename().string() + ".vrn-tmp-" + std::to_string(::getpid()) + "-" +
                              std::to_string(temporaryCounter++));
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::string("cannot write the marked picture: ") + std::strerror(errno);

  bool written = WriteAll(fd, header.data(), header.size());
  std::vector<uint8_t> row(static_cast<std::size_t>(rowBytes), 0);
  const std::vector<uint8_t>& rgb = canvas.Bytes();
  // The last canvas row goes first, for a bottom-up file. Padding bytes at the end of `row` keep
  // their initial zeros.
  for (int y = height - 1; written && y >= 0; --y) {
    const uint8_t* source = rgb.data() + static_cast<std::size_t>(y) * width * 3;
    for (int x = 0; x < width; ++x) {
      row[3 * x] = source[3 * x + 2];
      row[3 * x + 1] = source[3 * x + 1];
      row[3 * x + 2] = source[3 * x];
    }
    written = WriteAll(fd, row.data(), row.size());
  }
  const int writeErrno = errno;
  if (::close(fd) != 0 && written) written = false;
  if (!written) {
    ::unlink(temporary.c_str());
    return std::string("cannot write the marked picture: ") + std::strerror(writeErrno ? writeErrno : EIO);
  }
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    // Saved first, because unlink may change errno.
    const int renameErrno = errno;
    ::unlink(temporary.c_str());
    return std::string("cannot write the marked picture: ") + std::strerror(renameErrno);
  }
  return std::string();
}

}  // namespace vrn::cli
