/*
 * Checks a caller's settings and turns them into the engine's request, with every refusal worded
 * in the caller's own spelling. Check comes first and returns the first problem it meets, single
 * values before combinations; Request then copies the settings without checking them again.
 * ProblemText later words a problem for the same caller, adding the setting that can help.
 */
#include "run/settings.h"

#include <charconv>
#include <cmath>

#include "engine/base/memory_budget.h"

namespace vrn::run {

namespace {

// SettingName indexes this by the enum's value, so the order must be the enum's.
constexpr std::string_view kNames[] = {
    "channel",  "method",       "total",   "region",       "dpi",        "reference_at", "reference_area",
    "leaves",   "min_area",     "max_area", "exclude_edge", "lesions",   "lesion_below", "sample_sep",
    "mark",     "max_memory",   "jobs",
    "trim",     "reference_color", "reference_margin", "reference_largest", "split_touching", "split_tolerance",
};
// This compares only the count with the last enumerator: two swapped names pass, and an enumerator
// added after kSplitTolerance has to take its place here.
static_assert(sizeof kNames / sizeof kNames[0] == static_cast<std::size_t>(Setting::kSplitTolerance) + 1,
              "one name per setting, in the order of the enum");

// A number as the shortest text that reads back as it.
std::string NumberText(double value) {
  // The shortest form of a double takes at most 24 characters, so the conversion cannot run out of
  // room.
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

Problem Refused(std::string text) { return {Reason::kSetting, std::move(text)}; }

// The setting that says how the reference is found, of settings with one.
Setting ReferenceKindOf(const Settings& settings) {
  // At most one kind may be set for the answer to be right; Check refuses several before it calls
  // this.
  if (settings.referenceColour) return Setting::kReferenceColor;
  if (settings.referenceLargest) return Setting::kReferenceLargest;
  return Setting::kReferenceAt;
}

}  // namespace

std::string_view SettingName(Setting setting) { return kNames[static_cast<std::size_t>(setting)]; }

std::string OwnSpelling(Setting setting, bool withValue) {
  return std::string(SettingName(setting)) + (withValue ? "=..." : "");
}

Problem Settings::Check(const Spelling& spell) const {
  const auto name = [&](Setting setting) { return spell(setting, false); };
  // Gives an empty Problem, which tests as false, for a good area. Infinity and NaN are refused
  // along with negative values.
  const auto badArea = [&](Setting setting, double value) -> Problem {
    if (std::isfinite(value) && value >= 0) return {};
    return Refused("bad " + name(setting) + " '" + NumberText(value) + "': expected an area in mm2, a number of at least 0");
  };
  // The range is written as a negated "inside" test so that NaN, which fails every comparison, is
  // refused too. `dpi` is ignored unless the source is kNumber.
  if (dpiSource == DpiSource::kNumber && !(dpi >= 1 && dpi <= kMostDpi))
    return Refused("bad " + name(Setting::kDpi) + " '" + NumberText(dpi) +
                   "': expected a number from 1 to 32767, or 'file'");
  if (!(lesionBelow >= -1 && lesionBelow <= 1))
    return Refused("bad " + name(Setting::kLesionBelow) + " '" + NumberText(lesionBelow) +
                   "': expected a number from -1 to 1");
  // Zero passes, since it asks for one job a usable core.
  if (jobs < 0 || jobs > kMostJobs)
    return Refused("bad " + name(Setting::kJobs) + " '" + std::to_string(jobs) +
                   "': expected a whole number from 1 to 1024");
  if (!(std::isfinite(splitTolerancePx) && splitTolerancePx >= 0))
    return Refused("bad " + name(Setting::kSplitTolerance) + " '" + NumberText(splitTolerancePx) +
                   "': expected a distance in pixels, a number of at least 0");
  if (trim < 0)
    return Refused("bad " + name(Setting::kTrim) + " '" + std::to_string(trim) +
                   "': expected a whole number of pixels of at least 0");
  if (minAreaMm2)
    if (Problem problem = badArea(Setting::kMinArea, *minAreaMm2)) return problem;
  if (maxAreaMm2)
    if (Problem problem = badArea(Setting::kMaxArea, *maxAreaMm2)) return problem;
  if (minAreaPx)
    if (Problem problem = badArea(Setting::kMinArea, *minAreaPx)) return problem;
  if (maxAreaPx)
    if (Problem problem = badArea(Setting::kMaxArea, *maxAreaPx)) return problem;
  if (referenceAreaMm2) {
    if (Problem problem = badArea(Setting::kReferenceArea, *referenceAreaMm2)) return problem;
    // Zero is good enough for a leaf limit but gives no scale, so the reference's area is held to
    // more than badArea asks.
    if (*referenceAreaMm2 == 0)
      return Refused("bad " + name(Setting::kReferenceArea) + " '0': expected an area above 0 mm2");
  }
  // Adds the three as 0 or 1, so any two together exceed 1. The checks below rely on there being
  // one kind at most.
  if (int{referenceAt.has_value()} + int{referenceColour.has_value()} + int{referenceLargest} > 1)
    return Refused(name(Setting::kReferenceAt) + ", " + name(Setting::kReferenceColor) + " and " +
                   name(Setting::kReferenceLargest) + " each name the reference: give one");
  if (referenceColour && *referenceColour != kChannelRed && *referenceColour != kChannelBlue)
    return Refused("bad " + name(Setting::kReferenceColor) + ": expected red or blue");
  if (referenceMargin && !referenceColour)
    return Refused(name(Setting::kReferenceMargin) + " needs " + spell(Setting::kReferenceColor, true));
  if (referenceMargin && (*referenceMargin < 0 || *referenceMargin > 254))
    return Refused("bad " + name(Setting::kReferenceMargin) + " '" + std::to_string(*referenceMargin) +
                   "': expected a whole number from 0 to 254");
  // These two kinds need an area; the pairing of a point with its area is tested next.
  if ((referenceColour || referenceLargest) && !referenceAreaMm2)
    return Refused(spell(ReferenceKindOf(*this), true) + " needs " + spell(Setting::kReferenceArea, true));
  // Refuses a point without an area and also an area with no kind of reference at all.
  if (!(referenceColour || referenceLargest) && referenceAt.has_value() != referenceAreaMm2.has_value())
    return Refused(spell(Setting::kReferenceAt, true) + " and " + spell(Setting::kReferenceArea, true) + " go together");
  if (HasReference()) {
    const Setting kind = ReferenceKindOf(*this);
    // Looks at the source, not the number: a resolution of 100 given explicitly is refused
    // although it equals the default.
    if (dpiSource != DpiSource::kDefault)
      return Refused(name(Setting::kDpi) + " cannot be used with " + name(kind) + " (the reference gives the scale)");
    if (total)
      return Refused(name(kind) + " cannot be used with " + name(Setting::kTotal) +
                     " (the whole-region measurement finds no object)");
  }
  if (mark != MarkMode::kNone && total)
    return Refused(name(Setting::kMark) + " cannot be used with " + name(Setting::kTotal) +
                   " (the whole-region measurement marks nothing)");
  if (lesions && total)
    return Refused(name(Setting::kLesions) + " cannot be used with " + name(Setting::kTotal) +
                   " (the whole-region measurement finds no leaf)");
  if (splitTouching && total)
    return Refused(name(Setting::kSplitTouching) + " cannot be used with " + name(Setting::kTotal) +
                   " (the whole-region measurement finds no leaf)");
  // ReportsLeaves is also true for lesions and splitTouching, but those have returned above, so
  // the four names in this message cover what is left.
  if (ReportsLeaves() && total)
    return Refused(name(Setting::kLeaves) + ", " + name(Setting::kMinArea) + ", " + name(Setting::kMaxArea) + " and " +
                   name(Setting::kExcludeEdge) + " cannot be used with " + name(Setting::kTotal));
  // Limits are compared only within one unit, as mm2 and pixels relate through a scale not known
  // here: a least area of 70 mm2 with a greatest of 500 px passes. Equal limits pass too.
  if ((minAreaMm2 && maxAreaMm2 && *minAreaMm2 > *maxAreaMm2) || (minAreaPx && maxAreaPx && *minAreaPx > *maxAreaPx))
    return Refused(name(Setting::kMinArea) + " is larger than " + name(Setting::kMaxArea));
  return {};
}

// Expects settings that passed Check. The sample separators, mark folder, memory limit and job
// count stay out of the request.
MeasureRequest Settings::Request() const {
  MeasureRequest request;
  request.channel = channel;
  request.method = method;
  request.total = total;
  request.region = region;
  request.trim = trim;
  // An empty dpi stands for the resolution each file states. Otherwise `dpi` counts only with
  // kNumber, so a value left there under kDefault has no effect.
  if (dpiSource == DpiSource::kFile)
    request.dpi.reset();
  else
    request.dpi = dpiSource == DpiSource::kNumber ? dpi : kDefaultDpi;
  // Of these three assignments the last that applies would win; Check makes sure that only one
  // can. The 0, 0 of the other two fills the place of a point, as their object is searched for in
  // the picture.
  if (referenceAt && referenceAreaMm2)
    request.reference = ReferenceObject{(*referenceAt)[0], (*referenceAt)[1], *referenceAreaMm2};
  if (referenceColour && referenceAreaMm2)
    request.reference = ReferenceObject{0, 0, *referenceAreaMm2, ReferenceKind::kColour,
                                        ColourTest{*referenceColour, referenceMargin.value_or(kDefaultColourMargin)}};
  if (referenceLargest && referenceAreaMm2)
    request.reference = ReferenceObject{0, 0, *referenceAreaMm2, ReferenceKind::kLargest};
  request.leaves = leaves;
  // The threshold is passed on only when lesions are asked for, so setting lesionBelow alone does
  // not turn them on. The split tolerance below works the same way.
  if (lesions) request.lesionsBelow = lesionBelow;
  request.filter.minAreaMm2 = minAreaMm2;
  request.filter.maxAreaMm2 = maxAreaMm2;
  request.filter.minAreaPx = minAreaPx;
  request.filter.maxAreaPx = maxAreaPx;
  request.filter.excludeEdge = excludeEdge;
  if (splitTouching) request.splitTolerancePx = splitTolerancePx;
  request.mark = mark;
  return request;
}

uint64_t Settings::BudgetBytes() const { return maxMemory > 0 ? maxMemory : DefaultMemoryBudget(); }

std::string ProblemText(const Problem& problem, const Spelling& spell) {
  // Spelled with a value, since the user is told what to type, while the memory limit below is
  // only named.
  if (problem.reason == Reason::kFileResolution)
    return problem.Text() + "; give the scan's resolution with " + spell(Setting::kDpi, true);
  if (problem.reason == Reason::kMarkMemory && !problem.detail.empty())
    return problem.Text() + " of " + spell(Setting::kMaxMemory, false);
  return problem.Text();
}

}  // namespace vrn::run
