#pragma once
// Why an analysis of a file ended without a result, in words for the status
// bar. The program stays silent about these refusals; the status bar says why.

#include <string>

#include "engine/passes/leaf_analysis.h"

namespace vrn {

// Why the last pass of `record` gave no result, such as "1920 pixels wide:
// the program measures pictures up to 1502 pixels wide; vrn-measure measures
// it" or "the file ends before its last row".
std::string RefusalReason(const LeafAnalysis& record);

}  // namespace vrn
