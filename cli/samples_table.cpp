/*
 * Groups measured files by a prefix of their names and keeps running figures for each group, so no
 * leaf area has to be stored. Add updates a group file by file, and Text turns the figures into
 * table lines at any point.
 */
#include "cli/samples_table.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "cli/measure_output.h"
#include "engine/leaves/leaf_filter.h"

namespace vrn::cli {

std::string SampleOf(const std::string& path, const std::string& separators) {
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole path.
  const std::string name = path.substr(path.find_last_of('/') + 1);
  const std::size_t separator = name.find_first_of(separators);
  if (separator != std::string::npos) return name.substr(0, separator);
  const std::size_t dot = name.find_last_of('.');
  // A dot in first place starts the name rather than an extension, so ".scan" stays whole.
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

void SamplesTable::Add(const MeasureResult& m) {
  const std::string name = SampleOf(m.figures.path, separators_);
  auto sample = std::find_if(samples_.begin(), samples_.end(), [&](const Sample& s) { return s.name == name; });
  if (sample == samples_.end()) sample = samples_.insert(samples_.end(), Sample{name});
  ++sample->files;
  // A failed file counts in both `files` and `failed` but adds no area; returning here also keeps
  // `m.dpi` from being dereferenced for it.
  if (!m.Ok()) {
    ++sample->failed;
    return;
  }
  sample->leafAreaMm2 += m.LeafAreaMm2();
  sample->leavesAreaMm2 += m.leavesAreaMm2;
  m.leaves.ForEach([&](int, const LeafShape& leaf) {
    const double area = LeafAreaMm2(*m.dpi, leaf);
    ++sample->leafCount;
    // For areas 2 and 4 the mean goes from 2 to 3 and `squares` grows by 2 * (4 - 3) = 2, so the
    // SD is sqrt(2 / 1), about 1.41.
    const double step = area - sample->mean;
    sample->mean += step / static_cast<double>(sample->leafCount);
    sample->squares += step * (area - sample->mean);
    sample->least = std::min(sample->least, area);
    sample->greatest = std::max(sample->greatest, area);
  });
}

std::string SamplesTable::Text() const {
  using nlohmann::ordered_json;
  std::string text = TableLine({"sample", "files", "failed", "leaf_count", "leaves_area_mm2", "leaf_area_mm2",
                                "area_mm2_mean", "area_mm2_sd", "area_mm2_min", "area_mm2_max"});
  for (const Sample& s : samples_) {
    // Without leaves, least and greatest are still infinite, so null is passed in their place.
    const bool any = s.leafCount > 0;
    const auto whenAny = [&](double value) { return any ? ordered_json(value) : ordered_json(); };
    text += TableLine({s.name, s.files, s.failed, s.leafCount, s.leavesAreaMm2, s.leafAreaMm2, whenAny(s.mean),
                       s.leafCount > 1 ? ordered_json(std::sqrt(s.squares / static_cast<double>(s.leafCount - 1)))
                                       : ordered_json(),
                       whenAny(s.least), whenAny(s.greatest)});
  }
  return text;
}

}  // namespace vrn::cli
