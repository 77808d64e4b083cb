#include "run/temporary_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace vrn::run {

namespace {

std::mutex registryMutex;
std::set<std::string>& Registry() {
  static std::set<std::string> paths;
  return paths;
}

// The umask as the kernel reports it, without changing it (022 when unknown).
mode_t CurrentUmask() {
  mode_t mask = 022;
  if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status))
      if (std::strncmp(line, "Umask:", 6) == 0) mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
    std::fclose(status);
  }
  return mask;
}

// Called with registryMutex held.
void RemoveRegistered() {
  for (const std::string& path : Registry()) ::unlink(path.c_str());
  Registry().clear();
}

}  // namespace

int CreateTemporaryFile(const std::string& folder, std::string& path) {
  static const mode_t mode = 0666 & ~CurrentUmask();
  std::string name = (folder.empty() ? std::string(".") : folder) + "/.vrn-XXXXXX";
  std::lock_guard lock(registryMutex);
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  if (::fchmod(fd, mode) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(name.c_str());
    errno = error;
    return -1;
  }
  Registry().insert(name);
  path = name;
  return fd;
}

int CommitTemporaryFile(const std::string& path, const std::string& target) {
  std::lock_guard lock(registryMutex);
  Registry().erase(path);
  if (std::rename(path.c_str(), target.c_str()) == 0) return 0;
  const int error = errno;
  ::unlink(path.c_str());
  errno = error;
  return -1;
}

int CommitTemporaryFileAsNew(const std::string& path, const std::string& target) {
  std::lock_guard lock(registryMutex);
  Registry().erase(path);
  int result = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
  // A file system without RENAME_NOREPLACE: a hard link fails on a name in use too.
  if (result != 0 && errno == EINVAL && (result = ::link(path.c_str(), target.c_str())) == 0) ::unlink(path.c_str());
  if (result == 0) return 0;
  const int error = errno;
  ::unlink(path.c_str());
  errno = error;
  return -1;
}

void RemoveTemporaryFile(const std::string& path) {
  std::lock_guard lock(registryMutex);
  Registry().erase(path);
  ::unlink(path.c_str());
}

void RemoveEveryTemporaryFileForGood() {
  // The registry stays locked until the process ends, so that no job can
  // make a temporary file after the removal.
  registryMutex.lock();
  RemoveRegistered();
}

}  // namespace vrn::run
