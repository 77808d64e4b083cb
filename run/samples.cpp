/*
 * Cuts a sample's name out of a file's path and sums files by that name for a CSV table. Each
 * result passed to Add already carries its sample's name; Add finds or appends the row for it and
 * folds the file's leaves into running sums, so no leaf is kept. Text turns the sums into lines
 * through TableLine and changes nothing, so it can be called between additions.
 */
#include "run/samples.h"

#include <algorithm>
#include <cmath>

#include "engine/leaves/leaf_filter.h"
#include "run/leaf_row.h"
#include "run/record_tables.h"
#include "run/utf8_text.h"

namespace vrn::run {

namespace {

// The characters of `text`, each a UTF-8 sequence, or a byte where the bytes are none.
std::vector<std::string> CharactersOf(const std::string& text) {
  std::vector<std::string> characters;
  for (std::size_t i = 0; i < text.size();) {
    // A byte that starts no sequence has length 0; taking it as 1 keeps the loop moving.
    const std::size_t length = std::max<std::size_t>(Utf8SequenceLength(text, i), 1);
    characters.push_back(text.substr(i, length));
    i += length;
  }
  return characters;
}

// Where the first of `separators` stands in `name`, or npos.
std::size_t FirstSeparator(const std::string& name, const std::string& separators) {
  const bool utf8 = IsUtf8(name);
  std::vector<std::string> characters = CharactersOf(separators);
  // Such a name is walked byte by byte, where a separator outside ASCII could match a stray byte.
  if (!utf8)
    std::erase_if(characters, [](const std::string& c) { return static_cast<unsigned char>(c[0]) >= 0x80; });
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t length = utf8 ? Utf8SequenceLength(name, i) : 1;
    for (const std::string& c : characters)
      if (c.size() == length && name.compare(i, length, c) == 0) return i;
    i += length;
  }
  return std::string::npos;
}

}  // namespace

std::string SampleOf(const std::string& path, const std::string& separators) {
  // Without a slash, npos + 1 wraps to 0 and the whole path is the name.
  const std::string name = path.substr(path.find_last_of('/') + 1);
  const std::size_t separator = FirstSeparator(name, separators);
  if (separator != std::string::npos) return name.substr(0, separator);
  const std::size_t dot = name.find_last_of('.');
  // A leading dot starts no extension: ".bmp" stays whole, while "A1.x.bmp" gives "A1.x".
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

void SamplesTable::Add(const FileResult& result) {
  const std::string& name = result.sample;
  auto sample = std::find_if(samples_.begin(), samples_.end(), [&](const Sample& s) { return s.name == name; });
  if (sample == samples_.end()) sample = samples_.insert(samples_.end(), Sample{name});
  ++sample->files;
  const MeasureResult& m = result.measured;
  // A failed file counts in both `files` and `failed` but adds to no sum.
  if (!m.Ok()) {
    ++sample->failed;
    return;
  }
  sample->leafAreaMm2 += m.LeafAreaMm2();
  sample->leavesAreaMm2 += m.leavesAreaMm2;
  sample->lesionPx += m.lesionPx;
  sample->lesionMm2 += m.LesionAreaMm2();
  m.leaves.ForEach([&](int, const LeafShape& leaf) {
    const double area = LeafAreaMm2(*m.dpi, leaf);
    ++sample->leafCount;
    // The count must rise before the mean moves, and `squares` needs the distance from the old
    // mean and from the new one. Areas 2, 4, 9 give means 2, 3, 5 and squares 0, 2, 26.
    const double step = area - sample->mean;
    sample->mean += step / static_cast<double>(sample->leafCount);
    sample->squares += step * (area - sample->mean);
    sample->least = std::min(sample->least, area);
    sample->greatest = std::max(sample->greatest, area);
    sample->lesionPctSum += LesionPercent(leaf);
  });
}

std::string SamplesTable::Text() const {
  std::vector<Cell> titles;
  for (const char* title : {"sample", "sample_bytes", "files", "failed", "leaf_count", "leaves_area_mm2", "leaf_area_mm2",
                            "area_mm2_mean", "area_mm2_sd", "area_mm2_min", "area_mm2_max"})
    titles.emplace_back(std::string(title));
  if (lesions_)
    for (const char* title : {"lesion_px", "lesion_mm2", "lesion_pct_mean"}) titles.emplace_back(std::string(title));
  std::string text = TableLine(titles);
  for (const Sample& s : samples_) {
    const bool any = s.leafCount > 0;
    // Without leaves the extremes are still infinite and the mean says nothing, so the cells stay
    // empty.
    const auto whenAny = [&](double value) { return any ? Cell(value) : Cell(); };
    const Cell bytes = IsUtf8(s.name) ? Cell() : Cell(Base64(s.name));
    // The SD needs two leaves, as it divides by n - 1: squares 26 of three leaves give sqrt(13),
    // about 3.61.
    std::vector<Cell> cells{s.name, bytes, s.files, s.failed, s.leafCount, s.leavesAreaMm2, s.leafAreaMm2,
                            whenAny(s.mean),
                            s.leafCount > 1 ? Cell(std::sqrt(s.squares / static_cast<double>(s.leafCount - 1))) : Cell(),
                            whenAny(s.least), whenAny(s.greatest)};
    if (lesions_) {
      cells.insert(cells.end(), {s.lesionPx, s.lesionMm2,
                                 whenAny(static_cast<double>(s.lesionPctSum / static_cast<long double>(s.leafCount)))});
    }
    text += TableLine(cells);
  }
  return text;
}

}  // namespace vrn::run
