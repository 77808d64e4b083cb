#pragma once
// FILE.options beside a table of --resume: the options that made its records
// (RecordOptionsText), so that a resumed run adds records made the same way
// or none. A record shows neither --min-area nor --exclude-edge, and a shard
// resumed with another channel would otherwise merge as if it were whole.

#include <string>

namespace vrn::cli {

// FILE.options for FILE.
std::string OptionsCompanionPath(const std::string& output);

// Before a run with --resume adds to `output`: when it holds no records,
// FILE.options is written with `options`; when it does, the options that
// made them (FILE.options, or the shard companion FILE.shard of a finished
// shard) must be `options`. Returns an empty string, or why the run must not
// add to FILE.
std::string CheckResumedOptions(const std::string& output, const std::string& options, bool hasRecords);

// After a run without --resume has written `output` whole: FILE.options
// names this run's options when the table can be resumed (`resumable`: JSON
// Lines), and is removed otherwise, so it never speaks for records it did
// not make.
std::string RefreshOptionsCompanion(const std::string& output, const std::string& options, bool resumable);

}  // namespace vrn::cli
