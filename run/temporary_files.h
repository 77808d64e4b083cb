#pragma once
// The temporary files of a run (marked pictures, tables on their way to
// their names), registered so that a signal that ends the process can remove
// every one of them first.

#include <string>

namespace vrn::run {

// Creates an empty file DIR/.vrn-XXXXXX (mkstemp), with the mode a new file
// gets under the process's umask, and registers it. Returns its descriptor
// and sets `path`, or returns -1 with errno set.
int CreateTemporaryFile(const std::string& folder, std::string& path);
// Renames a registered temporary file to `target` and forgets it. Returns 0,
// or -1 with errno set (the file is then removed).
int CommitTemporaryFile(const std::string& path, const std::string& target);
// The same, but a `target` that exists is left as it is: -1 with errno EEXIST.
int CommitTemporaryFileAsNew(const std::string& path, const std::string& target);
// Removes a registered temporary file and forgets it.
void RemoveTemporaryFile(const std::string& path);

// Removes every registered temporary file; no file can be registered after
// it. For a process about to end.
void RemoveEveryTemporaryFileForGood();

}  // namespace vrn::run
