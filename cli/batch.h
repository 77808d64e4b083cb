#pragma once
// A whole run of vrn-measure: the files named, measured in parallel, reported
// in the order given.

#include <cstdio>
#include <string>
#include <vector>

#include "cli/measure_options.h"

namespace vrn::cli {

// Runs the measurement of `options.paths` and the --files-from list, writes
// the results to `out` (or --output) and the reasons of failed files to
// `err`. Returns the exit status: 0 every file measured, 1 some not, 2 the
// --out folder, the output or the list cannot be opened or written. SIGINT
// and SIGTERM end the process between records with status 130 or 143.
int RunBatch(const Options& options, std::FILE* out, std::FILE* err);

// Writes the table of one unsharded run from the shards of `folder` to
// `out` (ShardMerge). Returns 0, 1 when a shard is refused (the shard and the
// reason on `err`, nothing on `out`) or the output cannot be written, 2 when
// `folder` is not a folder.
int MergeShards(const std::string& folder, std::FILE* out, std::FILE* err);

// Parses the arguments and runs; usage errors give status 2.
int RunCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace vrn::cli
