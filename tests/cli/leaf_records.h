#pragma once
// The leaf tests' way of running vrn-measure: at 254 dpi, where a pixel is
// 0.1 mm wide, with the discriminant threshold, a record read back as JSON
// with its keys in their order.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tests/cli/run_command.h"

namespace vrn::test {

inline std::vector<std::string> Args(std::vector<std::string> args, const std::string& path) {
  args.insert(args.begin(), {"--method", "discriminant", "--dpi", "254"});
  args.push_back(path);
  return args;
}

// Expects vrn-measure to refuse `args` (a path added) as a usage error whose message holds `reason`.
inline void ExpectRefused(std::vector<std::string> args, const std::string& reason) {
  args.push_back("scan.bmp");
  const CommandResult result = RunMeasure(args);
  EXPECT_EQ(result.status, 2) << reason;
  EXPECT_NE(result.err.find(reason), std::string::npos) << result.err;
}

inline nlohmann::ordered_json JsonOf(const CommandResult& result) {
  EXPECT_EQ(result.status, 0) << result.err;
  return nlohmann::ordered_json::parse(result.out);
}

}  // namespace vrn::test
