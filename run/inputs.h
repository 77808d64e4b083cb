#pragma once
// The files a run measures: the paths given, folders replaced by their
// picture files, and why a folder gives none.

#include <set>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "engine/base/problem.h"

namespace vrn::run {

struct Input {
  std::string path;
  Problem problem;  // set when the file is refused before it is measured
};

// A path given that stands for no file to measure, and why.
struct PassedOver {
  std::string path;
  std::string reason;
};

struct Inputs {
  std::vector<Input> files;
  std::vector<PassedOver> passedOver;
};

// The files of `paths`: files as given, folders replaced by their picture
// files (.bmp, .tif, .tiff, .png, .jpg, .jpeg in any case, not recursive) in
// byte order of the names. A folder that cannot be read or holds no picture
// file is passed over, with its reason.
Inputs CollectInputs(const std::vector<std::string>& paths);

// The files of a list of inputs as the system knows them, whatever name or
// link leads to each.
class InputIdentities {
 public:
  explicit InputIdentities(const std::vector<Input>& inputs);
  // Whether `path` exists and is one of them.
  bool Holds(const std::string& path) const;

 private:
  std::set<std::pair<dev_t, ino_t>> ids_;
};

}  // namespace vrn::run
