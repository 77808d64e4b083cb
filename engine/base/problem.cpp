/*
 * Turns a Reason and its optional detail into the words a user reads. One constant table, indexed
 * by the enum's value, holds each reason's text and the way a detail joins it. A check at compile
 * time ties the table's order to the enum's, so a lookup needs no search. Problem::Text then
 * composes the sentence from the entry it finds.
 */
#include "engine/base/problem.h"

#include <cstddef>

namespace vrn {

namespace {

// How a reason's detail joins its text.
enum class Join {
  kNone,          // the text alone
  kColon,         // "text: detail"
  kParentheses,   // "text (detail)"
  kDetailAlone,   // the detail is the whole account; the text names its kind
};

// The reason repeats the entry's index so that the compile-time check can compare the two; lookups
// read only the text and the join.
struct Entry {
  Reason reason;
  const char* text;
  Join join;
};

// Indexed by Reason.
constexpr Entry kEntries[] = {
    {Reason::kNone, "measured", Join::kNone},
    {Reason::kEmptyPath, "cannot be opened: empty path", Join::kNone},
    {Reason::kCannotOpen, "cannot be opened", Join::kColon},
    {Reason::kFolder, "cannot be opened: it is a folder", Join::kNone},
    {Reason::kNotRegularFile, "cannot be opened: not a regular file", Join::kNone},
    {Reason::kShortHeader, "not a bitmap: shorter than its 54-byte header", Join::kNone},
    {Reason::kPixelFormat, "not a 24- or 32-bit bitmap", Join::kParentheses},
    {Reason::kInvalidSize, "invalid bitmap header", Join::kParentheses},
    {Reason::kRowTooLong, "rows longer than the row buffer", Join::kParentheses},
    {Reason::kDataOffset, "invalid bitmap header", Join::kParentheses},
    {Reason::kDataInHeaders, "pixel data offset inside the headers", Join::kParentheses},
    {Reason::kDataPastEnd, "pixel data offset past the end of the file", Join::kParentheses},
    {Reason::kDecoder, "cannot be decoded", Join::kDetailAlone},
    {Reason::kTooWide, "wider than the row limit of 32768 pixels", Join::kParentheses},
    {Reason::kTooTall, "taller than the limit of 2147483647 rows", Join::kParentheses},
    {Reason::kResolution, "no resolution in the header", Join::kDetailAlone},
    {Reason::kFileResolution, "no usable resolution in the file", Join::kDetailAlone},
    {Reason::kRegionEmpty, "region empty or outside the picture", Join::kNone},
    {Reason::kShortFile, "the file ends before its last row", Join::kDetailAlone},
    {Reason::kClassEmpty, "one class is empty: no leaf or no non-leaf pixels in the region", Join::kDetailAlone},
    {Reason::kNoPixels, "the selection covers no pixel of the picture", Join::kNone},
    {Reason::kFileChanged, "the file changed while it was measured", Join::kNone},
    {Reason::kThreshold, "threshold method failed", Join::kColon},
    {Reason::kReadFailed, "read failed", Join::kColon},
    {Reason::kRunTime, "measurement failed", Join::kColon},
    {Reason::kOther, "cannot be measured", Join::kDetailAlone},
    {Reason::kNoMemory, "not enough memory", Join::kNone},
    {Reason::kSpillFailed, "cannot hold the leaves in a temporary file", Join::kColon},
    {Reason::kMarkMemory, "the marked picture needs more memory than the memory budget", Join::kDetailAlone},
    {Reason::kMarkFailed, "cannot write the marked picture", Join::kDetailAlone},
    {Reason::kMarkOverwritesInput, "the marked picture would overwrite the input file", Join::kNone},
    {Reason::kSetting, "settings that cannot be measured", Join::kDetailAlone},
};

constexpr bool EveryReasonInItsPlace() {
  constexpr std::size_t count = sizeof kEntries / sizeof kEntries[0];
  // The array takes its size from its entries, so a forgotten one would otherwise compile.
  // kSetting has to stay the enum's last reason, since the expected count is taken from it.
  if (count != static_cast<std::size_t>(Reason::kSetting) + 1) return false;
  for (std::size_t i = 0; i < count; ++i)
    if (kEntries[i].reason != static_cast<Reason>(i)) return false;
  return true;
}
static_assert(EveryReasonInItsPlace(), "one entry per reason, in the order of the enum");

// The index is not tested at run time: the reason must be one of the enum's own, kNone to
// kSetting.
const Entry& EntryOf(Reason reason) { return kEntries[static_cast<std::size_t>(reason)]; }

}  // namespace

// Points at a string literal, so the result stays valid for the whole run and is not to be freed.
const char* ReasonText(Reason reason) { return EntryOf(reason).text; }

std::string Problem::Text() const {
  const Entry& entry = EntryOf(reason);
  // Leaves no dangling colon or empty parentheses, and gives a kDetailAlone reason its table text
  // when there is no detail.
  if (detail.empty()) return entry.text;
  switch (entry.join) {
    // A detail given with such a reason is dropped, and the text is returned below.
    case Join::kNone: break;
    case Join::kColon: return std::string(entry.text) + ": " + detail;
    // A 16-bit bitmap, for example, gives "not a 24- or 32-bit bitmap (16 bits per pixel)".
    case Join::kParentheses: return std::string(entry.text) + " (" + detail + ")";
    case Join::kDetailAlone: return detail;
  }
  return entry.text;
}

}  // namespace vrn
