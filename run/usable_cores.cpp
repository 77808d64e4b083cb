/*
 * Takes the core count from the affinity mask, or from the standard library when that fails.
 */
#include "run/usable_cores.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace vrn::run {

unsigned UsableCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0)
    return static_cast<unsigned>(CPU_COUNT(&cores));
  // hardware_concurrency() may give 0 for an unknown count.
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace vrn::run
