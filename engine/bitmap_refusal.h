#pragma once
// Why a bitmap file was not opened for a pass.

namespace vrn {

enum class BitmapRefusal {
  kNone,             // opened
  kEmptyPath,
  kCannotOpen,       // the system refused to open it (the file keeps the error number)
  kFolder,
  kNotRegularFile,
  kPixelFormat,      // neither 24-bit nor a 32-bit layout the engine reads
  kInvalidSize,      // width not positive, height 0 or beyond the range of a row count
  kRowTooLong,       // a stored row longer than the record's row buffer
  kDataOffset,       // 32-bit: pixel data offset outside what the headers allow
  kDataInHeaders,    // 24-bit: pixel data offset inside the headers or the colour table
  kDataPastEnd,      // 24-bit: pixel data offset past the end of the file
};

// A short text for each reason, in the words the batch command reports.
const char* RefusalText(BitmapRefusal refusal);

}  // namespace vrn
