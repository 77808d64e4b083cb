/*
 * Turns the paths given to a run into the files to measure, looking one level into folders, and
 * tells whether some path leads to one of a list of inputs. CollectInputs keeps the order of its
 * arguments and sorts only within a folder. InputIdentities compares device and inode numbers,
 * read once when it is constructed.
 */
#include "run/inputs.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "run/picture_names.h"

namespace vrn::run {

namespace fs = std::filesystem;

namespace {

bool IsFolder(const std::string& path) {
  // stat follows links, so a link to a folder counts as one. A path it fails on does not, and is
  // listed as a file.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

Inputs CollectInputs(const std::vector<std::string>& paths) {
  Inputs inputs;
  for (const std::string& path : paths) {
    if (!IsFolder(path)) {
      inputs.files.push_back({path, {}});
      continue;
    }
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator entries(path, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
      const std::string name = entries->path().filename().string();
      if (!IsPictureName(name)) continue;
      std::error_code ignored;
      if (entries->is_directory(ignored)) continue;
      names.push_back(name);
    }
    // A failure partway through discards the names already found, so no folder is listed in part.
    if (error) {
      inputs.passedOver.push_back({path, "cannot be read: " + error.message()});
      continue;
    }
    if (names.empty()) {
      inputs.passedOver.push_back({path, "no picture files (.bmp, .tif, .tiff, .png, .jpg, .jpeg) in this folder"});
      continue;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) inputs.files.push_back({(fs::path(path) / name).string(), {}});
  }
  return inputs;
}

InputIdentities::InputIdentities(const std::vector<Input>& inputs) {
  for (const Input& input : inputs) {
    struct stat info {};
    if (::stat(input.path.c_str(), &info) == 0) ids_.insert({info.st_dev, info.st_ino});
  }
}

bool InputIdentities::Holds(const std::string& path) const {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && ids_.count({info.st_dev, info.st_ino}) > 0;
}

}  // namespace vrn::run
