#pragma once
// The cores this process may run on: those of its CPU affinity (as taskset,
// cgroups and Slurm set it), or every online core when that cannot be told.

namespace vrn::run {

unsigned UsableCores();

// Whether a batch of `jobs` parallel files leaves a core idle for each job, on
// which another format's rows are decoded ahead of the passes.
inline bool DecodesAhead(unsigned jobs) { return 2 * jobs <= UsableCores(); }

}  // namespace vrn::run
