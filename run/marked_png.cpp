/*
 * Encodes a canvas held in memory as a PNG through libpng, into a temporary file that takes its
 * final name only once it is complete and closed. WriteMarkedPng owns the descriptor and libpng's
 * structures, and Write makes the encoding calls. The callbacks record failures in the shared
 * PngOutput, from which WriteMarkedPng builds its message.
 */
#include "run/marked_png.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include <png.h>

#include "run/temporary_files.h"
#include "run/picture_names.h"

namespace vrn::run {

namespace {

// libpng's write state; its errors jump back to Write's setjmp.
struct PngOutput {
  int fd = -1;
  int writeErrno = 0;
  std::string error;
};

// Must not return, as libpng requires of an error handler. The message is stored before the jump,
// and the first one is kept.
void OnError(png_structp png, png_const_charp message) {
  auto* out = static_cast<PngOutput*>(png_get_error_ptr(png));
  if (out->error.empty()) out->error = message;
  png_longjmp(png, 1);
}

// Given to libpng so that its warnings are dropped and not printed to stderr.
void OnWarning(png_structp, png_const_charp) {}

void WriteData(png_structp png, png_bytep data, size_t size) {
  auto* out = static_cast<PngOutput*>(png_get_io_ptr(png));
  // One write may take only part of the data, so the rest is offered again; a call interrupted by
  // a signal is repeated.
  while (size > 0) {
    const ssize_t done = ::write(out->fd, data, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      out->writeErrno = errno;
      png_error(png, "write failed");
    }
    data += done;
    size -= static_cast<std::size_t>(done);
  }
}

// WriteData buffers nothing. Without this function libpng would use its own flush, which takes the
// io pointer for a FILE.
void FlushData(png_structp) {}

// Writes the whole PNG; false when libpng or a write failed.
bool Write(png_structp png, png_infop info, const MemoryCanvas& canvas, const StoredResolution& resolution) {
  // Errors in the calls below land here a second time. The jump runs no destructors, so keep
  // objects that need one out of this function.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(canvas.Width()), static_cast<png_uint_32>(canvas.Height()), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Dots per inch become dots per metre: 300 / 0.0254 is 11811.02, stored as 11811.
  if (resolution.found)
    png_set_pHYs(png, info, static_cast<png_uint_32>(std::lround(resolution.xDpi / 0.0254)),
                 static_cast<png_uint_32>(std::lround(resolution.yDpi / 0.0254)), PNG_RESOLUTION_METER);
  png_write_info(png, info);
  const uint8_t* rgb = canvas.Bytes().data();
  for (int y = 0; y < canvas.Height(); ++y)
    png_write_row(png, rgb + static_cast<std::size_t>(y) * static_cast<std::size_t>(canvas.Width()) * 3);
  png_write_end(png, info);
  return true;
}

}  // namespace

Problem WriteMarkedPng(const std::string& path, const MemoryCanvas& canvas, const StoredResolution& resolution) {
  PngOutput out;
  std::string temporary;
  out.fd = CreateTemporaryFile(std::filesystem::path(path).parent_path().string(), temporary);
  if (out.fd < 0) return {Reason::kMarkFailed, std::string("cannot write the marked picture: ") + std::strerror(errno)};

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, OnError, OnWarning);
  // libpng's own limit of a million rows gives way to the pictures measured.
  if (png != nullptr) png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool written = false;
  if (info != nullptr) {
    png_set_write_fn(png, &out, WriteData, FlushData);
    written = Write(png, info, canvas, resolution);
  }
  png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  // A failed close can be the first sign of lost data, but it does not replace an earlier error.
  if (::close(out.fd) != 0 && written) {
    out.writeErrno = errno;
    written = false;
  }
  // The system's reason comes first, since libpng's message for it is only "write failed"; with
  // neither recorded, libpng could not allocate its structures.
  if (!written) {
    RemoveTemporaryFile(temporary);
    return {Reason::kMarkFailed,
            std::string("cannot write the marked picture: ") +
                (out.writeErrno != 0 ? std::strerror(out.writeErrno) : out.error.empty() ? "out of memory" : out.error)};
  }
  if (CommitTemporaryFileAsNew(temporary, path) != 0)
    return {Reason::kMarkFailed, errno == EEXIST ? ExistingMarkText(path)
                                                 : std::string("cannot write the marked picture: ") + std::strerror(errno)};
  return {};
}

}  // namespace vrn::run
