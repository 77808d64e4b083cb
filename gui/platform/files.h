#pragma once
// The program's own files: a picture read whole, and the history export
// written beside its target and renamed over it. Both accept regular files
// only, so a FIFO, a device or a folder is refused at once instead of blocking.

#include <QByteArray>
#include <QString>
#include <string>

#include "engine/base/errors.h"

namespace vrn {

// The bytes of the regular file at `path`; InOutError when it cannot be
// opened or read, NotARegularFile for anything else than a regular file.
QByteArray ReadRegularFile(const QString& path);

// A path that names a FIFO, a device or a socket.
class NotARegularFile : public RunTimeError {
 public:
  NotARegularFile() : RunTimeError("I/O error: Not a regular file") {}
};

// A file that replaces `path` only when it is complete: the bytes go into a
// temporary file in the same folder, which Commit renames over the target.
// Until then, and after any failure, the target stays as it was; a
// temporary file left uncommitted is removed.
class ReplacingFile {
 public:
  // Refuses a folder (EISDIR), anything else that is not a regular file, and
  // an existing file that may not be written (EACCES); InOutError otherwise
  // when the temporary file cannot be created.
  explicit ReplacingFile(const QString& path);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  void Write(const std::string& bytes);
  // Flushes the bytes to the disk and renames the file over the target.
  void Commit();

 private:
  std::string target_;
  std::string temporary_;
  int fd_ = -1;
};

}  // namespace vrn
