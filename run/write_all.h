#pragma once
// A whole buffer written to a descriptor, however many writes it takes.

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace vrn::run {

// False with errno set when a write fails; EINTR is retried.
inline bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t done = ::write(fd, next, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    next += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

}  // namespace vrn::run
