/*
 * Ties a table to the options that made its records, kept as one line in FILE.options.
 * CheckResumedOptions runs before records are added: for a table without records it stores this
 * run's text, otherwise it compares that text with the one RecordedOptions finds.
 * RefreshOptionsCompanion runs after a table was written whole and stores the text or removes the
 * file. Both return an empty string on success.
 */
#include "cli/resume_options.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "cli/record_output.h"
#include "cli/shard_companion.h"
#include "cli/small_file.h"

namespace vrn::cli {

namespace {

// The options text is one line of a few hundred bytes.
constexpr uint64_t kLargestOptions = uint64_t{1} << 20;

// RecordedOptions cuts the text at this line feed again, so the comparison sees the bare options.
std::string OptionsLine(const std::string& options) { return options + "\n"; }

// The options that made FILE's records, from FILE.options or else FILE.shard;
// `known` false when neither is there.
std::string RecordedOptions(const std::string& output, std::string& options, bool& known) {
  known = false;
  bool missing = false;
  std::string text;
  const std::string path = OptionsCompanionPath(output);
  // Only a missing FILE.options leads on to FILE.shard. One that is there but cannot be read ends
  // the search with its reason.
  if (std::string problem = ReadSmallFile(path, kLargestOptions, "no options companion is", text, missing);
      !missing) {
    if (!problem.empty()) return path + " " + problem;
    known = true;
    // Without a line feed, find gives npos and substr keeps the whole text.
    options = text.substr(0, text.find('\n'));
    return std::string();
  }
  const std::string shardPath = CompanionPath(output);
  text.clear();
  if (std::string problem = ReadSmallFile(shardPath, kLargestOptions, "no shard's companion is", text, missing);
      !missing) {
    if (!problem.empty()) return shardPath + " " + problem;
    std::string why;
    const std::optional<ShardCompanion> companion = ParseCompanion(text, why);
    if (!companion) return shardPath + " is not a shard's companion: " + why;
    known = true;
    options = companion->options;
  }
  // Finding neither companion is no error here: `known` stays false, and CheckResumedOptions words
  // the refusal.
  return std::string();
}

}  // namespace

std::string OptionsCompanionPath(const std::string& output) { return output + ".options"; }

std::string CheckResumedOptions(const std::string& output, const std::string& options, bool hasRecords) {
  if (!hasRecords) {
    const std::string problem = ReplaceFile(OptionsCompanionPath(output), OptionsLine(options));
    return problem.empty() ? problem : OptionsCompanionPath(output) + " " + problem;
  }
  std::string recorded;
  bool known = false;
  if (std::string problem = RecordedOptions(output, recorded, known); !problem.empty()) return problem;
  if (!known)
    return "holds records, but no " + OptionsCompanionPath(output) +
           " says which options made them: resume only a table that a run with --resume began";
  if (recorded != options)
    return "its records were made with other options (" + recorded + "), not with this run's (" + options + ")";
  return std::string();
}

std::string RefreshOptionsCompanion(const std::string& output, const std::string& options, bool resumable) {
  const std::string path = OptionsCompanionPath(output);
  if (!resumable) {
    // A companion already absent is the wanted state, so ENOENT counts as removed.
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return std::string();
    return path + " cannot be removed: " + std::strerror(errno);
  }
  const std::string problem = ReplaceFile(path, OptionsLine(options));
  return problem.empty() ? problem : path + " " + problem;
}

}  // namespace vrn::cli
