#pragma once
// The file names of the batch command's pictures: which names in a folder
// are measured, and the name of a file's marked picture.

#include <string>

namespace vrn::run {

// A .bmp, .tif, .tiff, .png, .jpg or .jpeg name, in any case.
bool IsPictureName(const std::string& name);

// The marked picture's file name: the input's for a bitmap, and for a TIFF,
// PNG or JPEG file (by its content) the input's with .png for its extension.
std::string MarkedPictureName(const std::string& inputPath);

// Why a marked picture is not written over `path`, a file that is there: a
// run replaces no file it did not write.
std::string ExistingMarkText(const std::string& path);

}  // namespace vrn::run
