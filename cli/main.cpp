// vrn-measure: measures the leaf area of many scans with the program's engine.

#include <cstdio>
#include <string>
#include <vector>

#include "cli/batch.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return vrn::cli::RunCommand(args, stdout, stderr);
}
