#pragma once
// File-name rules of the program: the file name part of a path, its capitals,
// and the extension test of Open.

#include <string>

namespace vrn {

// The part of a path after its last "/".
std::string FileNamePart(const std::string& path);

// ASCII letters a to z turned into capitals; every other byte unchanged.
std::string ToUpperAscii(std::string text);

// The extension of the file name part: from its last "." on, dot included;
// empty when it has none.
std::string ExtensionOf(const std::string& path);

// The extension, in capitals and cut to its first 4 characters, is ".BMP".
bool PassesBmpExtensionTest(const std::string& path);

}  // namespace vrn
