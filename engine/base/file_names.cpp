/*
 * Cuts file names out of paths with plain string searches, reading nothing from disk.
 */
#include "engine/base/file_names.h"

namespace vrn {

std::string FileNamePart(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ToUpperAscii(std::string text) {
  for (char& ch : text)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return text;
}

std::string ExtensionOf(const std::string& path) {
  // Only the file name is searched, so a dot in a folder name is no extension.
  const std::string name = FileNamePart(path);
  const auto dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool PassesBmpExtensionTest(const std::string& path) {
  // A longer extension passes too: ".bmpx" becomes ".BMPX", then ".BMP".
  return ToUpperAscii(ExtensionOf(path)).substr(0, 4) == ".BMP";
}

}  // namespace vrn
