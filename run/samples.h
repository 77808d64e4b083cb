#pragma once
// Samples: a file's sample from its name, as LeafArea names the scans of a
// sample by their names' prefix, and the table that sums each sample's files.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "run/file_result.h"

namespace vrn::run {

// The sample of the file at `path`: its name without the folder, up to the
// first of the characters `separators`, or up to its extension when none
// occurs (A1-01.bmp and A1.bmp are sample A1 with "-"). Names and separators
// are read as UTF-8 text, so a separator of several bytes ends a name only
// where the whole character stands; a name that is not UTF-8 ends only at a
// separator that is ASCII.
std::string SampleOf(const std::string& path, const std::string& separators);

// One row per sample, in order of first appearance: its name (and its bytes
// in base64 when they are not UTF-8), its files, those that
// failed, its kept leaves' count and area, its files' leaf area, and the
// mean, SD (n - 1), least and greatest of its kept leaves' area_mm2; with
// `lesions`, its kept leaves' lesion pixels and area and the mean of their
// lesion_pct.
class SamplesTable {
 public:
  explicit SamplesTable(bool lesions = false) : lesions_(lesions) {}
  void Add(const FileResult& result);
  // The header and a row for each sample.
  std::string Text() const;

 private:
  struct Sample {
    std::string name;
    int64_t files = 0, failed = 0;
    int64_t leafCount = 0;
    double leavesAreaMm2 = 0, leafAreaMm2 = 0;
    // Welford's running mean and sum of squared deviations of the leaves' areas.
    double mean = 0, squares = 0;
    double least = std::numeric_limits<double>::infinity(), greatest = -std::numeric_limits<double>::infinity();
    int64_t lesionPx = 0;
    double lesionMm2 = 0;
    long double lesionPctSum = 0;
  };
  bool lesions_;
  std::vector<Sample> samples_;
};

}  // namespace vrn::run
