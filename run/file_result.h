#pragma once
// One file's measurement as every caller shows it: the engine's result
// (figures, resolution used and stated, region, reason, kept leaves) and the
// sample its name gives.

#include <optional>
#include <string>

#include "engine/measure/measure.h"

namespace vrn::run {

struct FileResult {
  MeasureResult measured;
  std::string sample;  // with a sample separator; empty otherwise
  // Its record as text, when the job that measured it rendered it
  // (MeasureMany's `render`); none otherwise.
  std::optional<std::string> record;

  const std::string& Path() const { return measured.figures.path; }
  bool Ok() const { return measured.Ok(); }
};

}  // namespace vrn::run
