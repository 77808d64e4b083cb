#pragma once
// The list of --files-from: paths one a line, or ended by NUL bytes as
// `find -print0` writes them.

#include <string>
#include <vector>

namespace vrn::cli {

// Appends the paths of the list at `listPath` ("-": standard input) to
// `paths`, empty entries skipped. Returns an empty string, or the reason the
// list cannot be read.
std::string ReadPathList(const std::string& listPath, bool nullSeparated, std::vector<std::string>& paths);

}  // namespace vrn::cli
