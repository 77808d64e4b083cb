#pragma once
// A file's record as a dict, read from the column table as the command's
// JSON writer reads it: json.loads of the command's line for the same file
// and settings gives an equal dict, key for key in the same order and value
// for value of the same type.

#include <pybind11/pybind11.h>

#include "run/file_result.h"
#include "run/settings.h"

namespace vrn::python {

// The record of `result` measured with `settings`; its reason, if any, names
// the settings as the keywords do.
pybind11::dict RecordDict(const run::FileResult& result, const run::Settings& settings);

}  // namespace vrn::python
