#pragma once
// The note on standard error, once a run, of the files whose resolution is a
// whole number of dots per centimetre: kept as read, though the writer may
// have rounded a whole dpi to it (100 dpi stored as 39 per centimetre reads
// back as 99.06 dpi, 2 % more area).

#include <cstdio>
#include <string>
#include <vector>

namespace vrn::cli {

class WholePerCentimetreNote {
 public:
  void Add(const std::string& path, double dpi);
  // Nothing when no file was added.
  void WriteTo(std::FILE* err) const;

 private:
  struct File {
    std::string path;
    double dpi;
  };
  std::vector<File> files_;
};

}  // namespace vrn::cli
