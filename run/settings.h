#pragma once
// What every caller that measures many pictures asks for, typed: the
// measurement's settings with their defaults in one place, the check that
// refuses a setting or a combination of them, and the engine's request they
// make. A caller turns its own words (options, keywords, fields) into
// Settings and shows a problem in its own spelling of the settings' names.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/problem.h"
#include "engine/base/region.h"
#include "engine/base/vocabulary.h"
#include "engine/leaves/leaf_splitting.h"
#include "engine/measure/measure.h"

namespace vrn::run {

enum class Setting {
  kChannel,
  kMethod,
  kTotal,
  kRegion,
  kDpi,
  kReferenceAt,
  kReferenceArea,
  kLeaves,
  kMinArea,
  kMaxArea,
  kExcludeEdge,
  kLesions,
  kLesionBelow,
  kSampleSeparators,
  kMark,
  kMaxMemory,
  kJobs,
  kTrim,
  kReferenceColor,
  kReferenceMargin,
  kReferenceLargest,
  kSplitTouching,
  kSplitTolerance,
};

// The setting's own name: "channel", "dpi", "reference_at", "min_area",
// "lesion_below", "sample_sep", "max_memory" ...
std::string_view SettingName(Setting setting);

// How a caller writes a setting's name in a message: the command "--dpi",
// Python "dpi", the window the field's label. `withValue` asks for the name
// as it is given a value ("--dpi N", "dpi=N").
using Spelling = std::function<std::string(Setting setting, bool withValue)>;
// The settings' own names; with a value, "name=...".
std::string OwnSpelling(Setting setting, bool withValue);

// Where the scale comes from.
enum class DpiSource {
  kDefault,  // none given: kDefaultDpi, or the reference's scale
  kNumber,   // `dpi`
  kFile,     // the resolution each file states
};

inline constexpr int kDefaultDpi = 100;
inline constexpr int kMostDpi = 32767;
inline constexpr int kMostJobs = 1024;

struct Settings {
  uint8_t channel = kChannelBlue;
  uint8_t method = kMethodIntermean;
  bool total = false;                // whole-region statistics instead of a threshold
  std::optional<PassRegion> region;  // picture coordinates; none: the whole picture
  DpiSource dpiSource = DpiSource::kDefault;
  double dpi = kDefaultDpi;          // with DpiSource::kNumber
  // The scale from an object of known area: the leaf-class object holding
  // this pixel, of `referenceAreaMm2`; both or neither.
  std::optional<std::array<int32_t, 2>> referenceAt;
  std::optional<double> referenceAreaMm2;
  // Or the object found in each picture: the largest 8-connected set of
  // pixels whose kChannelRed or kChannelBlue level exceeds both others by
  // more than the margin (none: kDefaultColourMargin), or the largest
  // object of the leaf class. One of the three, with `referenceAreaMm2`.
  std::optional<uint8_t> referenceColour;
  std::optional<int> referenceMargin;
  bool referenceLargest = false;
  bool leaves = false;               // list every kept leaf
  std::optional<double> minAreaMm2, maxAreaMm2;
  std::optional<double> minAreaPx, maxAreaPx;  // the same limits in pixels, whatever the scale
  bool excludeEdge = false;
  // Each kept leaf's lesion pixels and spots: the leaf pixels whose
  // (G - R) / (G + R) is below lesionBelow, from -1 to 1.
  bool lesions = false;
  double lesionBelow = 0;
  // Leaves that touch split apart into pieces, each a leaf of its own, a
  // maximum of the distance to the leaf's outside counting when it rises
  // more than splitTolerancePx above where it meets a higher one.
  bool splitTouching = false;
  double splitTolerancePx = kDefaultSplitTolerancePx;
  std::string sampleSeparators;      // the characters that end a sample's name; empty: no samples
  MarkMode mark = MarkMode::kNone;
  std::string markFolder;            // where the marked pictures go, with a mark mode
  uint64_t maxMemory = 0;            // bytes for what the jobs hold at once; 0: a quarter of physical memory
  int jobs = 0;                      // files measured at once; 0: one a usable core
  int32_t trim = 0;                  // pixels left out on every side of each picture's region

  // Why these settings cannot be measured, the settings named by `spell`;
  // none when they can.
  Problem Check(const Spelling& spell = OwnSpelling) const;

  // The engine's request of checked settings.
  MeasureRequest Request() const;
  bool HasReference() const { return referenceAt || referenceColour || referenceLargest; }
  bool HasSamples() const { return !sampleSeparators.empty(); }
  // Whether a record carries the kept leaves' count and area.
  bool ReportsLeaves() const {
    return leaves || lesions || minAreaMm2 || maxAreaMm2 || minAreaPx || maxAreaPx || excludeEdge || splitTouching;
  }
  // The memory budget in bytes: maxMemory, or its default.
  uint64_t BudgetBytes() const;
};

// The words of `problem` for a caller that spells the settings so: its text,
// with the way out a caller offers for a file that states no usable
// resolution ("give the scan's resolution with --dpi N").
std::string ProblemText(const Problem& problem, const Spelling& spell = OwnSpelling);

}  // namespace vrn::run
