#pragma once
// The list of --files-from: paths one a line, or ended by NUL bytes as
// `find -print0` writes them. The list is read a block at a time and only the
// entry being read is held, so an endless list (/dev/zero) or an endless
// line is refused instead of filling memory.

#include <string>
#include <vector>

namespace vrn::cli {

// Appends the paths of the list at `listPath` ("-": standard input) to
// `paths`, empty entries skipped. Returns an empty string, or the reason the
// list cannot be read (and `paths` is left as it was): a read error, an entry
// longer than any path (4095 bytes), a NUL byte in a line, or a list of more
// than 2 GiB.
std::string ReadPathList(const std::string& listPath, bool nullSeparated, std::vector<std::string>& paths);

}  // namespace vrn::cli
