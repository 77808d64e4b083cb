// The lower bound of a measurement: each bitmap read with read(2) in blocks
// into one buffer a thread and a 256-level histogram counted of its threshold channel's bytes
// (blue by default), nothing else; with --decode, each TIFF, PNG or JPEG file
// decoded once, row by row, with the library vrn-measure reads it with.
// Files are shared out to THREADS threads (0: a thread a core).
// Usage: lower_bound [--threads N] [--channel red|green|blue] [--decode] FILE...
// Prints each file's pixel count and most frequent level (with --decode the
// sum of its decoded bytes), so the work cannot be left out.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/bound/plain_pictures.h"

namespace {

// The size of a read: the same block the command reads bitmaps in.
constexpr std::size_t kBlockBytes = 128 * 1024;

uint32_t Le(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

struct FileCount {
  uint64_t pixels = 0;  // with --decode, the sum of the decoded bytes
  int commonest = -1;   // -1: the file could not be read
};

FileCount Decode(const char* path) {
  const long sum = vrn::bench::DecodeAny(path);
  if (sum < 0) return {};
  return {static_cast<uint64_t>(sum), 0};
}

// Reads exactly `count` bytes at `position`; false on a failure or a short file.
bool ReadFully(int fd, uint8_t* out, std::size_t count, off_t position) {
  while (count > 0) {
    const ssize_t got = ::pread(fd, out, count, position);
    if (got <= 0) return false;
    out += got;
    count -= static_cast<std::size_t>(got);
    position += got;
  }
  return true;
}

// A 24- or 32-bit uncompressed bitmap's histogram of byte `key` of each
// pixel, its rows read in blocks of about `buffer`'s size.
FileCount Count(const char* path, std::vector<uint8_t>& buffer, int key) {
  FileCount count;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return count;
  uint8_t header[54];
  uint64_t levels[256] = {};
  bool ok = ReadFully(fd, header, sizeof header, 0) && header[0] == 'B' && header[1] == 'M';
  const uint32_t offset = Le(header + 10, 4);
  const auto width = static_cast<int32_t>(Le(header + 18, 4));
  const auto height = static_cast<int32_t>(Le(header + 22, 4));
  const int bytes = static_cast<int>(Le(header + 28, 2)) / 8;
  ok = ok && width > 0 && height != 0 && (bytes == 3 || bytes == 4);
  const std::size_t rows = static_cast<std::size_t>(height < 0 ? -static_cast<int64_t>(height) : height);
  const std::size_t rowBytes = (static_cast<std::size_t>(width) * bytes + 3) / 4 * 4;
  const std::size_t rowsPerBlock = ok ? std::max<std::size_t>(1, buffer.size() / rowBytes) : 0;
  if (ok && rowsPerBlock * rowBytes > buffer.size()) buffer.resize(rowsPerBlock * rowBytes);
  for (std::size_t y = 0; ok && y < rows; y += rowsPerBlock) {
    const std::size_t n = std::min(rowsPerBlock, rows - y);
    ok = ReadFully(fd, buffer.data(), n * rowBytes, static_cast<off_t>(offset + y * rowBytes));
    for (std::size_t r = 0; ok && r < n; ++r) {
      const uint8_t* p = buffer.data() + r * rowBytes + key;
      for (int x = 0; x < width; ++x, p += bytes) ++levels[*p];
    }
  }
  ::close(fd);
  if (!ok) return count;
  count.commonest = 0;
  for (int v = 0; v < 256; ++v) {
    count.pixels += levels[v];
    if (levels[v] > levels[count.commonest]) count.commonest = v;
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = 1;
  int key = 0;
  bool decode = false;
  std::vector<const char*> paths;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = static_cast<unsigned>(std::atoi(argv[++i]));
      if (threads == 0) threads = std::thread::hardware_concurrency();
    } else if (std::strcmp(argv[i], "--channel") == 0 && i + 1 < argc) {
      const std::string channel = argv[++i];
      key = channel == "red" ? 2 : channel == "green" ? 1 : 0;
    } else if (std::strcmp(argv[i], "--decode") == 0) {
      decode = true;
    } else {
      paths.push_back(argv[i]);
    }
  }
  if (paths.empty()) {
    std::fprintf(stderr, "usage: lower_bound [--threads N] [--channel red|green|blue] [--decode] FILE...\n");
    return 2;
  }
  std::vector<FileCount> counts(paths.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    std::vector<uint8_t> buffer(kBlockBytes);  // one a thread, kept from file to file
    for (std::size_t i = next++; i < paths.size(); i = next++)
      counts[i] = decode ? Decode(paths[i]) : Count(paths[i], buffer, key);
  };
  std::vector<std::thread> workers;
  for (unsigned t = 1; t < threads; ++t) workers.emplace_back(work);
  work();
  for (std::thread& worker : workers) worker.join();
  int failed = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (counts[i].commonest < 0) ++failed;
    std::printf("%s,%llu,%d\n", paths[i], static_cast<unsigned long long>(counts[i].pixels), counts[i].commonest);
  }
  return failed > 0 ? 1 : 0;
}
