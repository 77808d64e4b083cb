/*
 * Recognises picture files by extension and forms the marked picture's name and the text that
 * refuses an existing one.
 */
#include "run/picture_names.h"

#include "engine/base/file_names.h"
#include "engine/formats/picture_rows.h"

namespace vrn::run {

bool IsPictureName(const std::string& name) {
  const std::string extension = ToUpperAscii(ExtensionOf(name));
  for (const char* known : {".BMP", ".TIF", ".TIFF", ".PNG", ".JPG", ".JPEG"})
    if (extension == known) return true;
  return false;
}

std::string MarkedPictureName(const std::string& inputPath) {
  const std::string name = FileNamePart(inputPath);
  // Empty and dot names pass through unchanged, which lets PlanMarkedPictures refuse them.
  if (FormatOfFile(inputPath) == PictureFormat::kBitmap || name.empty() || name == "." || name == "..") return name;
  // The extension counts its dot, so scan.tif becomes scan.png.
  return name.substr(0, name.size() - ExtensionOf(name).size()) + ".png";
}

std::string ExistingMarkText(const std::string& path) {
  return "the marked picture " + path + " is there already, and a run replaces no file it did not write";
}

}  // namespace vrn::run
