#pragma once
// Why a picture could not be measured: one reason from a fixed list, with
// the detail that the file or the measurement adds to it. Every part of the
// engine reports its failures this way, and one table holds the words.

#include <string>
#include <utility>

namespace vrn {

enum class Reason {
  kNone,  // measured
  // Opening the file.
  kEmptyPath,
  kCannotOpen,      // the system refused to open it; detail: the system's words
  kFolder,
  kNotRegularFile,
  // The bitmap format.
  kShortHeader,     // shorter than the 54 bytes of its headers
  kPixelFormat,     // neither 24-bit nor a 32-bit layout the engine reads
  kInvalidSize,     // width not positive, height 0 or beyond the range of a row count
  kRowTooLong,      // a stored row longer than the record's row buffer
  kDataOffset,      // 32-bit: pixel data offset outside what the headers allow
  kDataInHeaders,   // 24-bit: pixel data offset inside the headers or the colour table
  kDataPastEnd,     // 24-bit: pixel data offset past the end of the file
  // The other formats: detail, the decoder's own account.
  kDecoder,
  // Limits of the batch measurement.
  kTooWide,
  kTooTall,
  kResolution,      // no usable resolution in a bitmap's header; detail: what it holds
  kFileResolution,  // no usable resolution in another format's file; detail: what it holds
  kRegionEmpty,
  // The passes.
  kShortFile,       // the rows end before the last row a pass needs
  kClassEmpty,      // no leaf or no non-leaf pixel in the region
  kNoPixels,        // the region holds no pixel (whole-region statistics)
  kFileChanged,
  kThreshold,       // the threshold method raised; detail: its run-time error
  kReadFailed,      // the system failed a read; detail: its words
  kRunTime,         // another run-time error; detail: its words
  kOther,           // any other failure; detail: its words
  kNoMemory,
  kSpillFailed,     // the temporary file of the leaves; detail: the system's words
  // The marked picture.
  kMarkMemory,      // detail: the memory it needs against the budget
  kMarkFailed,      // detail: what failed while it was made or written
  kMarkOverwritesInput,
  // Settings that cannot be measured; detail: which, in the caller's words.
  kSetting,
};

// The words of a reason, as a sentence would begin.
const char* ReasonText(Reason reason);

struct Problem {
  Reason reason = Reason::kNone;
  std::string detail;

  Problem() = default;
  Problem(Reason why, std::string more = std::string()) : reason(why), detail(std::move(more)) {}

  explicit operator bool() const { return reason != Reason::kNone; }
  // The whole reason in words: the reason's text with its detail, as the
  // batch command reports it.
  std::string Text() const;
};

}  // namespace vrn
