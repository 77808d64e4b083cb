// The reference of a decoded picture's measurement: each TIFF, PNG or JPEG
// file decoded once with the library vrn-measure reads it with, row by row,
// nothing else. Files are shared out to THREADS threads, as lower_bound
// shares out bitmaps.
// Usage: decode_only [--threads N] FILE...   (N = 0: a thread a core)
// Prints each file's sum of decoded bytes (-1 for a file it cannot decode),
// so the work cannot be left out.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "bench/bound/plain_pictures.h"

int main(int argc, char** argv) {
  unsigned threads = 1;
  std::vector<const char*> paths;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = static_cast<unsigned>(std::atoi(argv[++i]));
      if (threads == 0) threads = std::thread::hardware_concurrency();
    } else {
      paths.push_back(argv[i]);
    }
  }
  if (paths.empty()) {
    std::fprintf(stderr, "usage: decode_only [--threads N] FILE...\n");
    return 2;
  }
  std::vector<long> sums(paths.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < paths.size(); i = next++) sums[i] = vrn::bench::DecodeAny(paths[i]);
  };
  std::vector<std::thread> workers;
  for (unsigned t = 1; t < threads; ++t) workers.emplace_back(work);
  work();
  for (std::thread& worker : workers) worker.join();
  int failed = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (sums[i] < 0) ++failed;
    std::printf("%s,%ld\n", paths[i], sums[i]);
  }
  return failed > 0 ? 1 : 0;
}
