// vrn-measure: measures the leaf area of many scans with the program's engine.

#include <malloc.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "engine/base/mapped_window.h"

int main(int argc, char** argv) {
  // A file's row and strip buffers (up to a few MiB) come from the heap and
  // are used again for the next file. Left to glibc, the first of them is
  // mapped afresh, which makes the kernel's copies into it slower, and every
  // unmap of one flushes the other jobs' address translations. Pictures held
  // whole for --mark are larger and still go back to the system at once; the
  // count tables map their own zero pages. Freed heap is kept for the next
  // file, not trimmed away to be faulted in again.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  // Bitmaps are read in place through mapped windows; a file cut while
  // mapped ends its measurement as a changed file, not the process.
  vrn::AllowMappedReads();
  const std::vector<std::string> args(argv + 1, argv + argc);
  return vrn::cli::RunCommand(args, stdout, stderr);
}
