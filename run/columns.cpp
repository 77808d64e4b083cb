/*
 * Turns a measured file or a kept leaf into the fields of a table row, by way of small functions
 * that each compute one column. The lists further down pair such a function with its key and part
 * names, and the order of the entries is the order of the columns. FileColumns and LeafColumns
 * build a list for each combination of their switches on the first call, then hand out a reference
 * to the one that fits. The settings thus decide which columns exist, and the functions decide
 * which values are missing.
 */
#include "run/columns.h"

#include <array>
#include <cmath>

#include "run/utf8_text.h"

namespace vrn::run {

namespace {

// A figure that may be infinite or NaN: none then.
Cell Finite(double value) { return std::isfinite(value) ? Cell(value) : Cell(); }

using File = const FileView&;

// A measured file's value; none for a file that failed.
template <typename Make>
Field WhenOk(File file, Make make) {
  // The figures are read only inside make, which does not run for a failed file. Field::Null marks
  // the whole value as missing, whereas Field::Of({}) holds one empty cell; IsNull is true for
  // both.
  return file.result.Ok() ? make() : Field::Null();
}

Field Triple(File file, const std::array<double, 3>& values) {
  if (!file.result.Ok()) return Field::Null();
  Field field;
  field.count = 3;
  // Each channel is tested by itself: 12.5, NaN, 3 gives 12.5, an empty cell and 3. With a count
  // of 3, IsNull stays false even when all three cells are empty.
  for (int i = 0; i < 3; ++i) field.cells[i] = Finite(values[i]);
  return field;
}

// Refers into the viewed result without copying, so the reference must not outlive that result.
const MeasureResult& M(File file) { return file.result.measured; }

Field Path(File file) { return Field::Of(file.result.Path()); }
// The bytes of a name that is not UTF-8, which its text cannot keep apart.
Field BytesOf(const std::string& name) {
  // A name that is valid UTF-8 gives an empty cell, which together with the column's
  // omittedWhenNull flag keeps the key out of JSON.
  return IsUtf8(name) ? Field::Of({}) : Field::Of(Base64(name));
}
Field PathBytes(File file) { return BytesOf(file.result.Path()); }
Field Ok(File file) { return Field::Of(file.result.Ok()); }
Field Error(File file) {
  return file.result.Ok() ? Field::Of({}) : Field::Of(ProblemText(M(file).problem, file.spell));
}
Field Channel(File file) { return Field::Of(std::string(ChannelName(M(file).figures.channel))); }
Field Method(File file) {
  // The total setting wins over the method, which is then not shown.
  return Field::Of(file.settings.total ? std::string("total") : std::string(MethodName(file.settings.method)));
}
Field Threshold(File file) {
  // With total set the cell is empty even for a file that succeeded.
  if (file.settings.total || !file.result.Ok()) return Field::Of({});
  return Field::Of(uint64_t{M(file).figures.threshold});
}
Field LeafPixels(File file) {
  // The cast picks the uint64_t alternative of Cell explicitly, whatever integer type the count
  // has.
  return WhenOk(file, [&] { return Field::Of(static_cast<uint64_t>(M(file).figures.leafPixels)); });
}
Field NonLeafPixels(File file) {
  return WhenOk(file, [&] { return Field::Of(static_cast<uint64_t>(M(file).figures.nonLeafPixels)); });
}
Field LeafAreaMm2(File file) {
  return WhenOk(file, [&] { return Field::Of(Finite(M(file).LeafAreaMm2())); });
}
// A whole number when it is one.
Field Dpi(File file) {
  // This rests on the resolution being present, not on Ok, so a failed file whose resolution is
  // set still shows it.
  const std::optional<double>& dpi = M(file).dpi;
  if (!dpi) return Field::Of({});
  // 300.0 equals its floor and is stored as the integer 300; 299.72 does not and stays a double.
  if (*dpi == std::floor(*dpi)) return Field::Of(int64_t{std::llround(*dpi)});
  return Field::Of(*dpi);
}
Field LeafMean(File file) { return Triple(file, M(file).figures.leafMean); }
Field LeafSd(File file) { return Triple(file, M(file).figures.leafSD); }
Field NonLeafMean(File file) { return Triple(file, M(file).figures.nonLeafMean); }
Field NonLeafSd(File file) { return Triple(file, M(file).figures.nonLeafSD); }
Field Region(File file) {
  const std::optional<PassRegion>& region = M(file).region;
  // The region itself is tested rather than Ok, and without one the whole value is null instead of
  // four empty cells.
  if (!region) return Field::Null();
  Field field;
  field.count = 4;
  // The cells must keep the order of kSides, which names them.
  field.cells[0] = int64_t{region->left};
  field.cells[1] = int64_t{region->top};
  field.cells[2] = int64_t{region->right};
  field.cells[3] = int64_t{region->bottom};
  return field;
}
Field LeafCount(File file) {
  return WhenOk(file, [&] { return Field::Of(static_cast<uint64_t>(M(file).leaves.Count())); });
}
Field LeavesAreaMm2(File file) {
  return WhenOk(file, [&] { return Field::Of(M(file).leavesAreaMm2); });
}
Field LesionPx(File file) {
  return WhenOk(file, [&] { return Field::Of(int64_t{M(file).lesionPx}); });
}
Field LesionMm2(File file) {
  return WhenOk(file, [&] { return Field::Of(M(file).LesionAreaMm2()); });
}
Field ReferencePx(File file) {
  return WhenOk(file, [&] { return Field::Of(int64_t{M(file).referencePx}); });
}
// How the reference was found: "point", "red", "blue" or "largest".
Field ReferenceKind(File file) {
  const Settings& settings = file.settings;
  // A reference colour takes precedence over referenceLargest. Only the settings are read, so a
  // failed file shows its kind of reference too.
  if (settings.referenceColour) return Field::Of(std::string(ChannelName(*settings.referenceColour)));
  return Field::Of(std::string(settings.referenceLargest ? "largest" : "point"));
}
// None where the scale is not in doubt, as `error` where there is no error.
Field ReferenceWarning(File file) {
  const std::string& warning = M(file).referenceWarning;
  return warning.empty() ? Field::Of({}) : Field::Of(warning);
}
// An empty sample is stored as an empty text, so IsNull is false for it.
Field Sample(File file) { return Field::Of(file.result.sample); }
Field SampleBytes(File file) { return BytesOf(file.result.sample); }

using FileColumn = Column<FileView>;

// The column lists copy these vectors when they are built. FileColumns and LeafColumns therefore
// must not be called from another source file's static initialiser, which could run before these
// two are filled.
const std::vector<const char*> kChannels{"red", "green", "blue"};
const std::vector<const char*> kSides{"left", "top", "right", "bottom"};

std::vector<FileColumn> PlainColumns() {
  // The number of part names has to equal the count the function sets: three for Triple, four for
  // Region, and an empty list for a single cell. The trailing true on path_bytes is
  // omittedWhenNull.
  return {{"path", {}, Path},
          {"path_bytes", {}, PathBytes, true},
          {"ok", {}, Ok},
          {"error", {}, Error},
          {"channel", {}, Channel},
          {"method", {}, Method},
          {"threshold", {}, Threshold},
          {"leaf_pixels", {}, LeafPixels},
          {"nonleaf_pixels", {}, NonLeafPixels},
          {"leaf_area_mm2", {}, LeafAreaMm2},
          {"dpi", {}, Dpi},
          {"leaf_mean", kChannels, LeafMean},
          {"leaf_sd", kChannels, LeafSd},
          {"nonleaf_mean", kChannels, NonLeafMean},
          {"nonleaf_sd", kChannels, NonLeafSd},
          {"region", kSides, Region}};
}

// The file's columns by whether the records report leaves, their lesions,
// have a reference and a sample.
std::vector<FileColumn> FileColumnsWith(bool leaves, bool lesions, bool reference, bool sample) {
  // The optional groups are appended, so the plain columns hold the same places under all
  // settings.
  std::vector<FileColumn> columns = PlainColumns();
  if (leaves) {
    columns.push_back({"leaf_count", {}, LeafCount});
    columns.push_back({"leaves_area_mm2", {}, LeavesAreaMm2});
  }
  if (lesions) {
    // Named as the kept leaves' sums, apart from each leaf's own lesion_px
    // and lesion_mm2 in the same row of the table.
    columns.push_back({"leaves_lesion_px", {}, LesionPx});
    columns.push_back({"leaves_lesion_mm2", {}, LesionMm2});
  }
  if (reference) {
    columns.push_back({"reference_px", {}, ReferencePx});
    columns.push_back({"reference", {}, ReferenceKind});
    columns.push_back({"reference_warning", {}, ReferenceWarning});
  }
  if (sample) {
    columns.push_back({"sample", {}, Sample});
    columns.push_back({"sample_bytes", {}, SampleBytes, true});
  }
  return columns;
}

// Taking the member as a template argument makes each instantiation a plain function, as the
// function pointer Column::value needs; a lambda that captured the member would not convert to
// one.
template <auto member>
Field Figure(const LeafRow& row) {
  return Field::Of(row.*member);
}
template <auto member>
Field Whole(const LeafRow& row) {
  // The braces widen the int of LeafRow::leaf to int64_t and would refuse to compile for a double
  // member.
  return Field::Of(int64_t{row.*member});
}
template <auto member>
Field Maybe(const LeafRow& row) {
  const std::optional<double>& value = row.*member;
  // A missing figure, such as the aspect ratio of a leaf without a width, becomes an empty cell
  // rather than a 0.
  return value ? Field::Of(*value) : Field::Of({});
}
Field Box(const LeafRow& row) {
  Field field;
  field.count = 4;
  for (int i = 0; i < 4; ++i) field.cells[i] = int64_t{row.bbox[i]};
  return field;
}
Field Centroid(const LeafRow& row) {
  Field field;
  field.count = 2;
  field.cells[0] = row.centroidX;
  field.cells[1] = row.centroidY;
  return field;
}
// One channel's figure of a leaf: index 0 red, 1 green, 2 blue.
template <auto member, int channel>
Field Level(const LeafRow& row) {
  return Field::Of((row.*member)[channel]);
}

Field SplitNote(const LeafRow& row) {
  // A leaf that was not refused gets an empty text, not an empty cell, so the field is not null.
  return Field::Of(std::string(row.splitRefused ? "not split: needs more memory than the budget" : ""));
}

using LeafColumn = Column<LeafRow>;

std::vector<LeafColumn> LeafColumnsWith(bool lesions, bool split) {
  std::vector<LeafColumn> columns{
      {"leaf", {}, Whole<&LeafRow::leaf>},
      {"area_px", {}, Whole<&LeafRow::areaPx>},
      {"area_mm2", {}, Figure<&LeafRow::areaMm2>},
      {"bbox", kSides, Box},
      {"centroid", {"x", "y"}, Centroid},
      {"perimeter_px", {}, Figure<&LeafRow::perimeterPx>},
      {"perimeter_mm", {}, Figure<&LeafRow::perimeterMm>},
      {"major_axis_px", {}, Figure<&LeafRow::majorAxisPx>},
      {"major_axis_mm", {}, Figure<&LeafRow::majorAxisMm>},
      {"minor_axis_px", {}, Figure<&LeafRow::minorAxisPx>},
      {"minor_axis_mm", {}, Figure<&LeafRow::minorAxisMm>},
      {"holes", {}, Whole<&LeafRow::holes>},
      {"hole_px", {}, Whole<&LeafRow::holePx>},
      {"hole_mm2", {}, Figure<&LeafRow::holeMm2>},
      {"touches_edge", {}, Figure<&LeafRow::touchesEdge>},
      {"feret_px", {}, Figure<&LeafRow::feretPx>},
      {"feret_mm", {}, Figure<&LeafRow::feretMm>},
      {"min_feret_px", {}, Figure<&LeafRow::minFeretPx>},
      {"min_feret_mm", {}, Figure<&LeafRow::minFeretMm>},
      {"convex_area_px", {}, Figure<&LeafRow::convexAreaPx>},
      {"convex_area_mm2", {}, Figure<&LeafRow::convexAreaMm2>},
      {"solidity", {}, Figure<&LeafRow::solidity>},
      {"circularity", {}, Maybe<&LeafRow::circularity>},
      {"aspect_ratio", {}, Maybe<&LeafRow::aspectRatio>},
      // After the shape's columns, which keep their places: the outline as
      // ImageJ's Perim. draws it (its holes filled), damage and colour.
      {"outer_perimeter_px", {}, Figure<&LeafRow::outerPerimeterPx>},
      {"outer_perimeter_mm", {}, Figure<&LeafRow::outerPerimeterMm>},
      {"hole_pct", {}, Figure<&LeafRow::holePct>},
      // A key each, in JSON as in the table.
      {"mean_red", {}, Level<&LeafRow::mean, 0>},
      {"mean_green", {}, Level<&LeafRow::mean, 1>},
      {"mean_blue", {}, Level<&LeafRow::mean, 2>},
      {"sd_red", {}, Level<&LeafRow::sd, 0>},
      {"sd_green", {}, Level<&LeafRow::sd, 1>},
      {"sd_blue", {}, Level<&LeafRow::sd, 2>},
      {"gli", {}, Maybe<&LeafRow::gli>},
      {"ngrdi", {}, Maybe<&LeafRow::ngrdi>},
      {"exg", {}, Maybe<&LeafRow::exg>},
      {"vari", {}, Maybe<&LeafRow::vari>}};
  // Lesion and split columns go after the fixed ones, lesions first, so switching either on moves
  // none of the fixed columns.
  if (lesions) {
    columns.push_back({"lesion_px", {}, Whole<&LeafRow::lesionPx>});
    columns.push_back({"lesion_mm2", {}, Figure<&LeafRow::lesionMm2>});
    columns.push_back({"lesion_pct", {}, Figure<&LeafRow::lesionPct>});
    columns.push_back({"lesions", {}, Whole<&LeafRow::lesions>});
  }
  if (split) {
    columns.push_back({"joined", {}, Figure<&LeafRow::joined>});
    columns.push_back({"split", {}, SplitNote});
  }
  return columns;
}

}  // namespace

const std::vector<Column<FileView>>& FileColumns(const Settings& settings) {
  // A function-local static is initialised once, even with several threads calling, and lives
  // until the program ends, so the returned reference stays valid.
  static const auto kAll = [] {
    std::array<std::vector<FileColumn>, 16> all;
    // The bits of i stand for leaves (8), lesions (4), reference (2) and sample (1), and must
    // agree with the weights in the return below.
    for (int i = 0; i < 16; ++i) all[i] = FileColumnsWith((i & 8) != 0, (i & 4) != 0, (i & 2) != 0, (i & 1) != 0);
    return all;
  }();
  // Each switch counts as 0 or 1. Leaves, a reference and samples without lesions give 8 + 0 + 2 +
  // 1 = 11, the list built above with true, false, true, true.
  return kAll[8 * settings.ReportsLeaves() + 4 * settings.lesions + 2 * settings.HasReference() +
              settings.HasSamples()];
}

const std::vector<Column<LeafRow>>& LeafColumns(const Settings& settings) {
  // The order of the four lists is tied to the index below: lesions add 1 and the split adds 2, so
  // the split alone picks entry 2, built with (false, true).
  static const std::vector<LeafColumn> kAll[4] = {LeafColumnsWith(false, false), LeafColumnsWith(true, false),
                                                  LeafColumnsWith(false, true), LeafColumnsWith(true, true)};
  return kAll[2 * settings.splitTouching + settings.lesions];
}

}  // namespace vrn::run
