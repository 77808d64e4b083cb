#pragma once
// The measurement of one picture: the passes a request needs over an opened
// picture, as few reads of its rows as they allow, and one result.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/canvas.h"
#include "engine/base/measurement.h"
#include "engine/base/problem.h"
#include "engine/base/region.h"
#include "engine/base/vocabulary.h"
#include "engine/base/memory_budget.h"
#include "engine/leaves/kept_leaves.h"
#include "engine/leaves/leaf_filter.h"
#include "engine/leaves/leaf_labelling.h"
#include "engine/measure/opened_picture.h"

namespace vrn {

// How the marked picture is painted: as Get Area, as Find Edge, or every
// kept leaf in its own colour and the dropped ones grey.
enum class MarkMode { kNone, kFill, kEdge, kLabel };

// An object of known area in the picture that gives its scale: the leaf
// holding pixel (x, y), in picture coordinates.
struct ReferenceObject {
  int x = 0, y = 0;
  double areaMm2 = 0;
};

struct MeasureRequest {
  uint8_t channel = kChannelBlue;
  uint8_t method = kMethodIntermean;
  bool total = false;                 // whole-region statistics instead of a threshold
  std::optional<PassRegion> region;   // picture coordinates; none: the whole picture
  std::optional<int> dpi = 100;       // none: the resolution the file states; unused with a reference
  std::optional<ReferenceObject> reference;  // the scale from an object of known area instead
  bool leaves = false;                // list every kept leaf, with its colours
  // Lesion pixels of the kept leaves: their (G - R) / (G + R) below this,
  // from -1 to 1 (engine/leaves/leaf_colours.h); none: no lesions.
  std::optional<double> lesionsBelow;
  LeafFilter filter;
  MarkMode mark = MarkMode::kNone;
  // A bitmap's rows are read in place through a mapped window where the
  // program allows mapped reads (AllowMappedReads); what is measured is the same.
  bool readInPlace = false;
  // Another format's rows are decoded on a thread of their own, ahead of the
  // passes, when cores are idle; what is measured is the same.
  bool decodeAhead = false;

  // Whether the result carries the leaves' count and area.
  bool ReportsLeaves() const { return leaves || lesionsBelow || filter.Active(); }
  // Whether the leaves are measured one by one.
  bool MeasuresLeaves() const { return ReportsLeaves() || mark == MarkMode::kLabel || reference; }
  // Whether they sum their pixels' colours, which the passes then hand on.
  bool SumsLeafColours() const { return leaves || lesionsBelow || reference; }
};

struct MeasureResult {
  Problem problem;        // kNone: measured
  Measurement figures;    // path and channel always; the rest when measured
  std::optional<double> dpi;          // once known; from the reference's area, a real number
  std::optional<double> statedDpi;    // the resolution the file states, as FileDpi reads it, if it states one
  int64_t referencePx = 0;            // the reference object's area, when one was asked for
  bool dpiWholePerCentimetre = false; // the file's resolution, a whole number of dots per centimetre
  std::optional<PassRegion> region;   // the region clipped to the picture, once known
  // The threshold channel's levels in the region, once measured.
  std::array<uint64_t, 256> histogram{};
  KeptLeafList leaves;                // the kept leaves, when measured
  double leavesAreaMm2 = 0;           // their area
  int64_t lesionPx = 0;               // their lesion pixels, with lesions
  bool Ok() const { return !problem; }
  // The leaf area of the figures, as the tables give it (AreaMm2).
  double LeafAreaMm2() const;
  // The kept leaves' lesion area, once measured.
  double LesionAreaMm2() const;
};

// Where a measurement's marked picture goes. A bitmap's is streamed: the
// passes paint on the sink's canvas as they go, and the sink copies the
// unpainted rows it needs from the picture. Another format's picture is
// painted in memory and handed over whole.
class MarkSink {
 public:
  virtual ~MarkSink() = default;
  // Before anything is painted: takes memory for the marks, `engineBytes`
  // that the engine holds for them and what the sink holds itself.
  virtual Problem Reserve(const OpenedPicture& picture, uint64_t engineBytes) = 0;
  // A bitmap's canvas, ready to be painted from the bottom row up.
  virtual Problem BeginStream(OpenedPicture& picture, Canvas*& canvas) = 0;
  // After the marks of a measured bitmap: the rest of its rows written.
  virtual Problem EndStream() = 0;
  // Another format's marked picture, whole.
  virtual Problem TakeWhole(const MemoryCanvas& marked, const OpenedPicture& picture) = 0;
};

// The measurement of the picture at `path`: opened, measured as `request`
// asks, and closed. A file whose size, modification time or identity differ
// after the passes from before them is refused. Kept leaves and what label
// marks paint are held within `budget` while it is measured (none: in
// memory, however much), beyond it in temporary files; the result holds
// at most KeptLeafList::kHeldWhenDoneBytes of them in memory, outside the
// budget. Never raises for a file's fault.
MeasureResult MeasurePicture(const std::string& path, const MeasureRequest& request, MarkSink* marks = nullptr,
                             MemoryBudget* budget = nullptr);

// The same on a picture already opened; it stays open.
MeasureResult Measure(OpenedPicture& picture, const MeasureRequest& request, MarkSink* marks = nullptr,
                      MemoryBudget* budget = nullptr);

// The result of a picture that is not measured, for `reason`: its path and
// the request's channel and resolution.
MeasureResult Unmeasured(const std::string& path, const MeasureRequest& request, Problem problem);

// The dots per inch the file states, or why they cannot be used: rounded to
// a whole number, but for a whole number of dots per centimetre, which is
// kept as read (39 per centimetre, 99.06 dpi), with `wholePerCentimetre` set.
Problem FileDpi(const OpenedPicture& picture, double& dpi, bool& wholePerCentimetre);

}  // namespace vrn
