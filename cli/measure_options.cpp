/*
 * Turns the command line of vrn-measure into an Options value, or throws UsageError with a message
 * that names the option and what it takes. ParseArguments lets getopt_long split the words, hands
 * each value to a small strict reader, then checks combinations of options once all of them are
 * known, since they may come in any order. One table of long names serves the scan, the naming of
 * short options in messages and the explanation of refused ones. CommandSpelling gives the shared
 * settings check the option names used here, so its messages read like the ones thrown directly.
 */
#include "cli/measure_options.h"

#include "engine/report/whole_number.h"
#include "run/quantity_text.h"

#include <getopt.h>

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace vrn::cli {

namespace {

// A 32-bit corner: an optional sign and decimal digits, nothing else.
std::optional<int32_t> ReadCorner(const std::string& text) {
  // A lone sign or an empty text is refused, so "1,,2,3" cannot pass with a missing corner taken
  // as 0. Blanks are refused too, as they are no digits.
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
    // Stops after each digit once the magnitude passes 2147483648, so a long run of digits cannot
    // overflow the 64-bit value. The bound is one above the largest int32_t because "-2147483648"
    // has to get through; the sign is applied afterwards.
    if (value > int64_t{1} << 31) return std::nullopt;
  }
  if (negative) value = -value;
  // Here "2147483648" without a minus is refused, while the same digits with one give exactly the
  // smallest int32_t.
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(value);
}

PassRegion ParseRegion(const std::string& text) {
  // Built before any reading, since a wrong number of parts and an unreadable corner give the same
  // message.
  const std::string problem = "bad --region '" + text +
                              "': expected LEFT,TOP,RIGHT,BOTTOM, four whole numbers from -2147483648 to 2147483647";
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Cuts at every comma and keeps empty pieces: "1,2,3," gives four parts, the last one empty,
  // which ReadCorner then refuses. A text without a comma gives one part and fails the count
  // below.
  while (true) {
    const std::size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (parts.size() != 4) throw UsageError(problem);
  int32_t corners[4];
  for (int i = 0; i < 4; ++i) {
    const std::optional<int32_t> corner = ReadCorner(parts[i]);
    if (!corner) throw UsageError(problem);
    corners[i] = *corner;
  }
  // The corners are passed on in the order written; whether left lies before right, or top above
  // bottom, is not looked at here.
  return PassRegion{corners[0], corners[1], corners[2], corners[3]};
}

// A pixel of the picture: "X,Y", whole numbers of at least 0.
std::array<int32_t, 2> ParsePoint(const std::string& text) {
  const std::string problem = "bad --reference-at '" + text + "': expected X,Y, two whole numbers";
  // Only the first comma separates. In "3,4,5" the second part is "4,5", which ReadCorner refuses
  // at its comma, so no separate count of parts is needed.
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) throw UsageError(problem);
  const std::optional<int32_t> x = ReadCorner(text.substr(0, comma));
  const std::optional<int32_t> y = ReadCorner(text.substr(comma + 1));
  if (!x || !y) throw UsageError(problem);
  return {*x, *y};
}

// The words of --dpi; the number's range is the settings' check.
void ParseDpi(const std::string& text, run::Settings& settings) {
  // Only the source changes, and settings.dpi keeps what it held. The number branch sets the
  // source as well, so of "--dpi file --dpi 200" the last one counts.
  if (text == "file") {
    settings.dpiSource = run::DpiSource::kFile;
    return;
  }
  // The resolution box's whole numbers (" 200", "$C8"), or a decimal number.
  std::optional<double> number;
  // The whole-number reading goes first, and the decimal one is tried only when it finds nothing.
  // The usage error comes when both fail.
  if (const std::optional<int32_t> whole = ReadWholeNumber(text))
    number = *whole;
  else
    number = run::ReadDecimal(text);
  if (!number) throw UsageError("bad --dpi '" + text + "': expected a number from 1 to 32767, or 'file'");
  settings.dpiSource = run::DpiSource::kNumber;
  settings.dpi = *number;
}

// An area with its unit (run/quantity_text.h); in pixels only where `pixelsAllowed`.
run::Area ParseArea(const std::string& option, const std::string& text, bool pixelsAllowed) {
  std::string why;
  // ReadArea puts its reason into `why` when it returns nothing, and that reason becomes the end
  // of the usage error.
  if (const std::optional<run::Area> area = run::ReadArea(text, pixelsAllowed, why)) return *area;
  throw UsageError("bad " + option + " '" + text + "': " + why);
}


// A number of Number's kind (a decimal for double) and nothing else, at
// least `least`; otherwise the option's usage error, `expected` saying what
// it takes. Other ranges are the settings' check, which names the setting.
template <typename Number>
Number ParseNumber(const std::string& option, const std::string& text, const std::string& expected,
                   Number least = std::numeric_limits<Number>::lowest()) {
  Number value{};
  // std::from_chars ignores the locale and skips no blanks, so "0.5" reads alike everywhere while
  // " 5" and "+5" are refused.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end must be the end of the text: "12px" stops at the p and is refused instead of read as
  // 12. A number too large for the type comes back as an error code. With the default `least`, the
  // lowest value of the type, the last test refuses no number.
  if (error != std::errc() || end != text.data() + text.size() || value < least)
    throw UsageError("bad " + option + " '" + text + "': " + expected);
  return value;
}

// A positive whole number in 1 .. maximum, all digits.
std::optional<uint64_t> ReadCount(const std::string& text, uint64_t maximum) {
  // Unsigned, so from_chars takes no minus sign. The limit is the caller's, which lets ParseShard
  // keep within an int and ParseMemory keep its later shift from overflowing.
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > maximum) return std::nullopt;
  return value;
}

// "2/5" gives Shard{2, 5}, with K counted from 1. The bound of 2^30 on both numbers makes the
// casts to int lossless.
Shard ParseShard(const std::string& text) {
  const std::size_t slash = text.find('/');
  const std::optional<uint64_t> index = ReadCount(text.substr(0, slash), 1u << 30);
  // The missing slash needs its own test: npos + 1 wraps to 0, so substr would return the whole
  // text and a plain "3" would be read as 3/3.
  const std::optional<uint64_t> count =
      slash == std::string::npos ? std::nullopt : ReadCount(text.substr(slash + 1), 1u << 30);
  // The order of the tests matters, as the two numbers may be compared only once both are known to
  // be there.
  if (!index || !count || *index > *count)
    throw UsageError("bad --shard '" + text + "': expected K/N, whole numbers with 1 <= K <= N <= " +
                     std::to_string(1u << 30));
  return Shard{static_cast<int>(*index), static_cast<int>(*count)};
}

// Bytes, with an optional K, M, G or T for powers of 1024.
uint64_t ParseMemory(const std::string& text) {
  const std::string problem = "bad --max-memory '" + text + "': expected a size such as 512M or 4G";
  std::string digits = text;
  int shift = 0;
  if (!digits.empty()) {
    // The place in "KMGT" gives the power, and either case is accepted. For "4G" the find returns
    // 2, so the shift is 10 * 3 = 30, the digits left are "4" and the result is 4 * 2^30 =
    // 4294967296. Without a unit the shift stays 0 and the text is plain bytes.
    const std::size_t unit = std::string("KMGT").find(static_cast<char>(std::toupper(digits.back())));
    if (unit != std::string::npos) {
      shift = 10 * static_cast<int>(unit + 1);
      digits.pop_back();
    }
  }
  // The limit shrinks as the shift grows, so the shifted result is at most 2^62 and cannot
  // overflow: with G the number may be up to 2^32. A unit alone, such as "M", leaves no digits,
  // and zero is below ReadCount's minimum; both are refused.
  const std::optional<uint64_t> number = ReadCount(digits, uint64_t{1} << (62 - shift));
  if (!number) throw UsageError(problem);
  return *number << shift;
}

// A channel or a method by its name, numbers first..last; the usage error
// lists every name.
uint8_t ChooseNamed(const std::string& option, const std::string& value,
                    std::optional<uint8_t> (*named)(std::string_view), std::string_view (*nameOf)(uint8_t),
                    uint8_t first, uint8_t last) {
  // `named` alone decides what is accepted; `first` and `last` only bound the list in the message.
  // A new channel or method at the end therefore needs the caller's `last` moved, or the error
  // will not mention it.
  if (const std::optional<uint8_t> found = named(value)) return *found;
  std::string names;
  // An int counter, because a uint8_t one would wrap from 255 to 0 and never end if `last` were
  // 255.
  for (int number = first; number <= last; ++number)
    names += (names.empty() ? "" : "|") + std::string(nameOf(static_cast<uint8_t>(number)));
  throw UsageError("bad " + option + " '" + value + "': expected " + names);
}

// Matches the whole word, case included, against a short list written at the call. The names are
// gathered during the search, so by the time nothing has matched the message already holds them
// all, for example "expected csv|json|history|samples".
template <typename T>
T Choose(const std::string& option, const std::string& value,
         std::initializer_list<std::pair<const char*, T>> choices) {
  std::string names;
  for (const auto& [name, result] : choices) {
    if (value == name) return result;
    names += names.empty() ? name : std::string("|") + name;
  }
  throw UsageError("bad " + option + " '" + value + "': expected " + names);
}

// Values of getopt_long for the options without a short form.
enum LongOnly : int {
  // Starts above every character code, so that no value here can equal a short option's letter or
  // the '?' and ':' that getopt_long returns for errors. The rest count up from it.
  kVersion = 256,
  kTotal,
  kLeaves,
  kMinArea,
  kMaxArea,
  kExcludeEdge,
  kLesions,
  kLesionBelow,
  kMark,
  kOut,
  kFilesFrom,
  kNull,
  kShard,
  kResume,
  kMaxMemory,
  kMergeShards,
  kReferenceAt,
  kReferenceArea,
  kSampleSep,
  kProgress,
  kTrim,
  kReferenceColor,
  kReferenceMargin,
  kReferenceLargest,
  kSplitTouching,
  kSplitTolerance,
};

// The leading colon makes getopt_long return ':' for a missing value instead of '?', which lets
// ParseArguments tell the two apart. A colon after a letter means that it takes a value; only h
// takes none.
constexpr char kShortOptions[] = ":c:m:r:d:f:j:o:h";
// With a null flag pointer, getopt_long returns the last column, so a row with a letter there
// shares the case of its short option. The all-null row ends the table for getopt_long and for the
// loops that walk it here. A new option needs a row, a case in ParseArguments and a passage in
// UsageText, and an entry in LongOnly if it has no letter.
const option kLongOptions[] = {
    {"channel", required_argument, nullptr, 'c'},
    {"method", required_argument, nullptr, 'm'},
    {"total", no_argument, nullptr, kTotal},
    {"leaves", no_argument, nullptr, kLeaves},
    {"min-area", required_argument, nullptr, kMinArea},
    {"max-area", required_argument, nullptr, kMaxArea},
    {"exclude-edge", no_argument, nullptr, kExcludeEdge},
    {"lesions", no_argument, nullptr, kLesions},
    {"lesion-below", required_argument, nullptr, kLesionBelow},
    {"region", required_argument, nullptr, 'r'},
    {"dpi", required_argument, nullptr, 'd'},
    {"format", required_argument, nullptr, 'f'},
    {"mark", required_argument, nullptr, kMark},
    {"out", required_argument, nullptr, kOut},
    {"jobs", required_argument, nullptr, 'j'},
    {"output", required_argument, nullptr, 'o'},
    {"resume", no_argument, nullptr, kResume},
    {"files-from", required_argument, nullptr, kFilesFrom},
    {"null", no_argument, nullptr, kNull},
    {"shard", required_argument, nullptr, kShard},
    {"max-memory", required_argument, nullptr, kMaxMemory},
    {"merge-shards", required_argument, nullptr, kMergeShards},
    {"reference-at", required_argument, nullptr, kReferenceAt},
    {"reference-area", required_argument, nullptr, kReferenceArea},
    {"sample-sep", required_argument, nullptr, kSampleSep},
    {"progress", no_argument, nullptr, kProgress},
    {"trim", required_argument, nullptr, kTrim},
    {"reference-color", required_argument, nullptr, kReferenceColor},
    {"reference-margin", required_argument, nullptr, kReferenceMargin},
    {"reference-largest", no_argument, nullptr, kReferenceLargest},
    {"split-touching", no_argument, nullptr, kSplitTouching},
    {"split-tolerance", required_argument, nullptr, kSplitTolerance},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// The reason getopt_long refused `arg` (the argument it stopped at).
std::string RefusalOf(const std::string& arg, int optionValue) {
  // For a short option the letter comes from getopt's optopt, not from `arg`, since letters may be
  // grouped in one word as in "-hx".
  if (arg.rfind("--", 0) != 0) return "unknown option '-" + std::string(1, static_cast<char>(optionValue)) + "'";
  // "--dpi=3" has its '=' at 5, so 3 characters are taken: "dpi". Without an '=' the find returns
  // npos, and npos - 2 is still far beyond any length, so substr takes the rest.
  const std::string name = arg.substr(2, arg.find('=') - 2);
  // getopt_long sets optopt to the option's value when it knows the option but was given an
  // unwanted "=value", as in "--total=1". It leaves 0 for a name that is unknown or ambiguous, and
  // those are told apart below.
  if (optionValue != 0) return "option --" + name + " takes no value";
  std::string matches;
  // Gathers the long names that begin with what was typed, in table order: "--le" gives "--leaves,
  // --lesions, --lesion-below".
  for (const option* o = kLongOptions; o->name != nullptr; ++o)
    if (std::string(o->name).rfind(name, 0) == 0) matches += std::string(matches.empty() ? "" : ", ") + "--" + o->name;
  // No option name holds a comma, so a comma in the list means at least two matches.
  if (matches.find(',') != std::string::npos) return "option '--" + name + "' is ambiguous: " + matches;
  return "unknown option '" + arg + "'";
}

}  // namespace

// Works in three stages: scan the options, take the remaining words as paths, then check the
// combinations. The scan uses getopt's global variables, so two calls must not run at the same
// time.
Options ParseArguments(const std::vector<std::string>& args) {
  // getopt_long takes the first word for the program's name and skips it, so one is put in front
  // of `args`.
  std::vector<std::string> words{"vrn-measure"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of `words`, so `words` must not grow or change from here
  // on. getopt_long may reorder the pointers in `argv`, which leaves `args` untouched.
  for (std::string& word : words) argv.push_back(word.data());
  // The usual null pointer after the last argument; argc is taken from `words` and does not count
  // it.
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  Options options;
  optind = 0;  // a fresh scan, as for a new process
  // Keeps getopt_long from printing its own messages; every refusal leaves as a UsageError
  // instead.
  opterr = 0;
  // getopt_long writes the index only for a long option, so the loop sets it back to -1 before
  // each call. Otherwise a short option after a long one would be reported under the earlier name.
  int index = -1;
  int given = 0;  // options given, for --merge-shards, which takes no other
  // These two flags record that the option was written, which its number cannot show: somebody may
  // give the very value the setting already has.
  bool lesionBelowGiven = false;
  bool splitToleranceGiven = false;
  run::Settings& settings = options.settings;
  for (int c; (index = -1, c = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, &index)) != -1;) {
    // The option as written, for messages: its long name when it has one.
    std::string name = index >= 0 ? std::string("--") + kLongOptions[index].name : std::string("-") + char(c);
    // A short option is looked up by its value, so "-d" and "--dpi" give the same wording in
    // errors. With a long option the index is already set and the loop does not run.
    for (const option* o = kLongOptions; index < 0 && o->name != nullptr; ++o)
      if (o->val == c) name = std::string("--") + o->name;
    // optarg is null for an option without a value, and a std::string must not be built from a
    // null pointer. The switch cases can thus use `value` freely, but cannot tell an empty value
    // from none.
    const std::string value = optarg != nullptr ? optarg : "";
    ++given;
    switch (c) {
      case '?':
        throw UsageError(RefusalOf(argv[optind - 1], optopt));
      case ':': {
        const std::string arg = argv[optind - 1];
        // A long option is shown as typed, even when shortened: "--dp" at the end gives "option
        // --dp needs a value". A short one is named by optopt, so "-hd" reports -d and not the
        // whole group.
        throw UsageError("option " + (arg.rfind("--", 0) == 0 ? arg : "-" + std::string(1, char(optopt))) +
                         " needs a value");
      }
      // Only noted here, and the scan goes on, so a malformed option after --help is still a usage
      // error.
      case 'h': options.help = true; break;
      case kVersion: options.version = true; break;
      case kTotal: settings.total = true; break;
      case kLeaves: settings.leaves = true; break;
      case kExcludeEdge: settings.excludeEdge = true; break;
      case kLesions: settings.lesions = true; break;
      case kLesionBelow:
        settings.lesionBelow = ParseNumber<double>(name, value, "expected a number from -1 to 1");
        lesionBelowGiven = true;
        break;
      case kSplitTouching: settings.splitTouching = true; break;
      case kSplitTolerance:
        settings.splitTolerancePx =
            ParseNumber<double>(name, value, "expected a distance in pixels, a number of at least 0");
        splitToleranceGiven = true;
        break;
      // Area limits may be given in pixels or in real units, so SetAreaLimit gets both fields of
      // the limit and the area with its unit.
      case kMinArea: run::SetAreaLimit(ParseArea(name, value, true), settings.minAreaMm2, settings.minAreaPx); break;
      case kMaxArea: run::SetAreaLimit(ParseArea(name, value, true), settings.maxAreaMm2, settings.maxAreaPx); break;
      case 'c':
        settings.channel = ChooseNamed(name, value, ChannelNamed, ChannelName, kChannelRed, kChannelBlue);
        break;
      case 'm':
        settings.method =
            ChooseNamed(name, value, MethodNamed, MethodName, kMethodDiscriminant, kMethodMinimumErr);
        break;
      case 'r': settings.region = ParseRegion(value); break;
      case kTrim:
        // The lower bound of 0 is passed here, so a negative trim is refused with this message.
        settings.trim = ParseNumber<int32_t>(name, value, "expected a whole number of pixels of at least 0", 0);
        break;
      case 'd':
        ParseDpi(value, settings);
        break;
      case kSampleSep:
        settings.sampleSeparators = value;
        // An empty string stands for "not given" in the checks after the loop, so an empty value
        // has to be refused here or it would pass for a missing option. The same holds for --out,
        // --output, --files-from and --merge-shards.
        if (value.empty()) throw UsageError("option --sample-sep needs the characters that end a sample's name");
        break;
      case kReferenceAt: settings.referenceAt = ParsePoint(value); break;
      // Pixels are refused because the value goes into a field in mm2: the scale is to be worked
      // out from this area, so a pixel count could not provide it.
      case kReferenceArea: settings.referenceAreaMm2 = ParseArea(name, value, false).value; break;
      case kReferenceColor:
        // Uses the channel numbers of --channel but offers only two of them; "green" is a usage
        // error here.
        settings.referenceColour = Choose<uint8_t>(name, value, {{"red", kChannelRed}, {"blue", kChannelBlue}});
        break;
      case kReferenceMargin:
        settings.referenceMargin = ParseNumber<int>(name, value, "expected a whole number from 0 to 254");
        break;
      case kReferenceLargest: settings.referenceLargest = true; break;
      case 'f':
        options.format = Choose<OutputFormat>(name, value, {{"csv", OutputFormat::kCsv}, {"json", OutputFormat::kJson}, {"history", OutputFormat::kHistory}, {"samples", OutputFormat::kSamples}});
        break;
      case kMark:
        settings.mark = Choose<MarkMode>(name, value,
                                        {{"fill", MarkMode::kFill}, {"edge", MarkMode::kEdge}, {"label", MarkMode::kLabel}});
        break;
      case kOut:
        settings.markFolder = value;
        if (settings.markFolder.empty()) throw UsageError("option --out needs a folder");
        break;
      // Only the lower bound is tested at this point; the 1024 in the text is no argument of
      // ParseNumber.
      case 'j': settings.jobs = ParseNumber<int>(name, value, "expected a whole number from 1 to 1024", 1); break;
      case 'o':
        options.output = value;
        if (options.output.empty()) throw UsageError("option --output needs a file");
        break;
      case kResume: options.resume = true; break;
      case kFilesFrom:
        // Works as a test for a second use because an empty list name is refused just below, so a
        // first use always leaves filesFrom non-empty.
        if (!options.filesFrom.empty()) throw UsageError("--files-from given twice: give one list");
        options.filesFrom = value;
        if (options.filesFrom.empty()) throw UsageError("option --files-from needs a file, or - for standard input");
        break;
      case kNull: options.nullSeparated = true; break;
      case kProgress: options.progress = true; break;
      case kShard: options.shard = ParseShard(value); break;
      case kMaxMemory: settings.maxMemory = ParseMemory(value); break;
      case kMergeShards:
        options.mergeShards = value;
        if (options.mergeShards.empty()) throw UsageError("option --merge-shards needs a folder");
        break;
    }
  }
  // getopt_long by default moves the words that are no options to the end, so paths may stand
  // between options. From optind on they are all paths, including words that begin with a dash
  // after "--".
  for (int i = optind; i < argc; ++i) options.paths.push_back(argv[i]);

  // Leaves before the combination checks, so that "--help" alone is not refused for lacking a
  // PATH.
  if (options.help || options.version) return options;
  // --merge-shards itself counts as one, so more than one means that another option was given or
  // that it was given twice.
  if (!options.mergeShards.empty() && (given > 1 || !options.paths.empty()))
    throw UsageError("--merge-shards RESULTS takes no other option and no PATH");
  // Returns here because the checks below would demand a PATH, and this mode takes none.
  if (!options.mergeShards.empty()) return options;
  // Has to come before Check, so that the settings are judged with `leaves` already on. --total is
  // refused first, as it would leave no leaves to sum.
  if (options.format == OutputFormat::kSamples) {
    if (settings.sampleSeparators.empty()) throw UsageError("--format samples needs --sample-sep CHARS");
    if (settings.total) throw UsageError("--format samples cannot be used with --total (it sums leaves)");
    settings.leaves = true;  // the table sums the kept leaves
  }
  // A Problem that tests true carries the text of what is wrong. Check receives CommandSpelling so
  // that this text can name settings as the options typed here.
  if (Problem problem = settings.Check(CommandSpelling)) throw UsageError(problem.detail);
  // A threshold without the count it steers would have no effect, so it is refused rather than
  // ignored. The same goes for --split-tolerance below.
  if (lesionBelowGiven && !settings.lesions) throw UsageError("--lesion-below needs --lesions");
  if (splitToleranceGiven && !settings.splitTouching) throw UsageError("--split-tolerance needs --split-touching");
  if (!settings.sampleSeparators.empty() && options.format == OutputFormat::kHistory)
    throw UsageError("--sample-sep needs --format csv, json or samples");
  // This test and the next make --mark and --out a pair: either both are given or neither.
  if (settings.mark != MarkMode::kNone && settings.markFolder.empty()) throw UsageError("--mark needs --out DIR");
  if (settings.mark == MarkMode::kNone && !settings.markFolder.empty()) throw UsageError("--out needs --mark fill|edge|label");
  if (settings.lesions && options.format == OutputFormat::kHistory)
    throw UsageError("--lesions needs --format csv, json or samples");
  if (settings.ReportsLeaves() && options.format == OutputFormat::kHistory)
    throw UsageError("--leaves, --min-area, --max-area, --exclude-edge and --split-touching need --format csv or json");
  // Resuming means keeping the records already in the output file, so there has to be a file, and
  // its records have to say which inputs they cover.
  if (options.resume && options.output.empty()) throw UsageError("--resume needs --output FILE");
  if (options.resume && options.format != OutputFormat::kJson)
    throw UsageError("--resume needs --format json (each file's record names its path)");
  // The NUL separator applies to the list only; paths given as arguments are already separate
  // words.
  if (options.nullSeparated && options.filesFrom.empty()) throw UsageError("--null needs --files-from FILE");
  // A list is enough by itself. It is not opened here, so a list that turns out empty or
  // unreadable is not noticed at this point.
  if (options.paths.empty() && options.filesFrom.empty()) throw UsageError("no PATH given");
  return options;
}

// Gives a setting's name as an option, for messages. With `withValue` it adds a placeholder for
// the value, as in "--dpi N", which suits advice on what to type; without it the bare option is
// named.
std::string CommandSpelling(run::Setting setting, bool withValue) {
  using run::Setting;
  switch (setting) {
    case Setting::kDpi: return withValue ? "--dpi N" : "--dpi";
    case Setting::kReferenceAt: return withValue ? "--reference-at X,Y" : "--reference-at";
    case Setting::kReferenceArea: return withValue ? "--reference-area AREA" : "--reference-area";
    case Setting::kReferenceColor: return withValue ? "--reference-color red|blue" : "--reference-color";
    case Setting::kReferenceMargin: return withValue ? "--reference-margin N" : "--reference-margin";
    case Setting::kMinArea: return withValue ? "--min-area AREA" : "--min-area";
    case Setting::kMaxArea: return withValue ? "--max-area AREA" : "--max-area";
    case Setting::kLesionBelow: return withValue ? "--lesion-below T" : "--lesion-below";
    case Setting::kSampleSeparators: return withValue ? "--sample-sep CHARS" : "--sample-sep";
    case Setting::kMark: return withValue ? "--mark fill|edge|label" : "--mark";
    case Setting::kMaxMemory: return withValue ? "--max-memory SIZE" : "--max-memory";
    case Setting::kJobs: return withValue ? "--jobs N" : "--jobs";
    case Setting::kSplitTolerance: return withValue ? "--split-tolerance PX" : "--split-tolerance";
    // Settings without a case of their own fall through to the rule below, where `withValue` makes
    // no difference. One whose option is spelled differently from its setting name, or should show
    // a placeholder, needs a case above.
    default: break;
  }
  // The rest are the settings' own names with dashes.
  std::string option = "--" + std::string(run::SettingName(setting));
  // Replaces each underscore, so a setting named split_touching would come out as
  // --split-touching.
  for (char& c : option)
    if (c == '_') c = '-';
  return option;
}

// One literal kept by hand: nothing ties it to kLongOptions or to the defaults held in the
// settings, so a changed option, default or range has to be changed here as well. Descriptions
// start in a fixed column, and option names too long for it push theirs to the next line.
std::string UsageText() {
  return "Usage: vrn-measure [OPTIONS] PATH...\n"
         "       vrn-measure [OPTIONS] --files-from LIST\n"
         "       vrn-measure --merge-shards RESULTS\n"
         "Measures the leaf area of scans: 24-bit (or 32-bit) bitmaps, TIFF (its first\n"
         "page only), PNG and JPEG files, told apart by their content. A PATH may be a\n"
         "folder: its .bmp, .tif, .tiff, .png, .jpg and .jpeg files (any case) are\n"
         "measured in name order. Pixels are measured as stored (orientation tags are\n"
         "ignored); interlaced PNG and progressive JPEG files are decoded whole, up to\n"
         "128 MiB each.\n"
         "\n"
         "  -c, --channel red|green|blue channel to threshold (default blue)\n"
         "  -m, --method discriminant|intermean|minimumerr\n"
         "                               threshold method (default intermean)\n"
         "      --total                  statistics of the whole region, no threshold\n"
         "  -r, --region LEFT,TOP,RIGHT,BOTTOM\n"
         "                               inclusive picture coordinates, y from the top\n"
         "                               (default the whole picture)\n"
         "      --trim PX                each picture's region less PX pixels on every\n"
         "                               side (the picture's, or --region's within it)\n"
         "  -d, --dpi N|file             scan resolution, a number such as 99.907\n"
         "                               (default 100); 'file' takes it\n"
         "                               from each file: bitmap header, TIFF resolution\n"
         "                               tags, PNG pHYs, JPEG JFIF density or EXIF\n"
         "      --reference-at X,Y --reference-area AREA\n"
         "                               each file's scale from the object holding\n"
         "                               pixel X,Y, of AREA (400mm2, 4cm2, 1in2; a bare\n"
         "                               number is mm2); it is no leaf\n"
         "      --reference-color red|blue --reference-area AREA\n"
         "                               ... from the largest 8-connected set of pixels\n"
         "                               whose red (blue) level exceeds both others by\n"
         "                               more than the margin; its pixels are no leaf\n"
         "                               pixels and take no part in the threshold\n"
         "      --reference-margin N     that margin, 0 to 254 (default 50)\n"
         "      --reference-largest --reference-area AREA\n"
         "                               ... from the largest object of the leaf class\n"
         "                               (a dark square or disc); a found reference\n"
         "                               must lie inside the region, touch no leaf and\n"
         "                               hold 100 pixels; reference_warning notes a\n"
         "                               scale 10% off the one the file states\n"
         "      --leaves                 measure each leaf: area, bounding box, centroid,\n"
         "                               perimeter (with and without its holes' borders),\n"
         "                               length and width, holes and the\n"
         "                               per cent of the leaf they take (hole_pct: what\n"
         "                               was eaten from its middle, not its margins),\n"
         "                               Feret diameters, convex area, shape ratios,\n"
         "                               and its colour: the mean and SD of its red,\n"
         "                               green and blue levels (mean_red ... sd_blue)\n"
         "                               and, of the means R, G, B, gli (2G-R-B)/\n"
         "                               (2G+R+B), ngrdi (G-R)/(G+R), exg (2G-R-B)/\n"
         "                               (R+G+B) and vari (G-R)/(G+R-B), empty where a\n"
         "                               denominator is 0\n"
         "      --lesions                count each kept leaf's lesion pixels (lesion_px,\n"
         "                               lesion_mm2, lesion_pct of its area) and spots,\n"
         "                               8-connected (lesions); each file's kept leaves'\n"
         "                               lesion_px and lesion_mm2\n"
         "      --lesion-below T         a leaf pixel is a lesion pixel when its own\n"
         "                               (G-R)/(G+R) is below T, from -1 to 1 (default\n"
         "                               0: redder than green); G+R = 0 counts as 0\n"
         "      --min-area AREA, --max-area AREA\n"
         "                               keep the leaves whose area lies within; an\n"
         "                               AREA is a number and its unit: 70mm2, 0.7cm2,\n"
         "                               1in2 or 500px (pixels, whatever the scale); a\n"
         "                               bare number is mm2\n"
         "      --exclude-edge           drop the leaves that touch the region's edge\n"
         "      --split-touching         split leaves that touch or overlap into pieces,\n"
         "                               each a leaf of its own in every table and\n"
         "                               column, before --min-area, --max-area and\n"
         "                               --exclude-edge judge them; every pixel goes to\n"
         "                               one piece, so the pieces' areas sum to the\n"
         "                               leaf's; joined: the number of the first piece\n"
         "                               of the leaf it came from; split: why a leaf\n"
         "                               was kept whole (too large for --max-memory)\n"
         "      --split-tolerance PX     a piece needs a point farther from its outline\n"
         "                               than where it meets a larger piece by more\n"
         "                               than PX pixels and 15 % of that distance\n"
         "                               (default 8)\n"
         "  -f, --format csv|json|history|samples\n"
         "                               csv: a table, one row per file, or per leaf with\n"
         "                               --leaves (default); json: one object per line\n"
         "                               per file; history: the history export; samples:\n"
         "                               a table, one row per sample (needs --sample-sep)\n"
         "      --sample-sep CHARS       each file's sample: its name up to the first of\n"
         "                               CHARS, or up to its extension\n"
         "      --mark fill|edge|label --out DIR\n"
         "                               write each picture marked as Get Area (fill) or\n"
         "                               Find Edge (edge) would mark it, or each kept leaf\n"
         "                               in its own colour and the dropped ones grey\n"
         "                               (label; with --lesions their lesion pixels\n"
         "                               black), into DIR: bitmaps as bitmaps, other\n"
         "                               files as NAME.png\n"
         "      --max-memory SIZE        memory for the marked pictures of all jobs\n"
         "                               together, e.g. 512M or 4G (default a quarter\n"
         "                               of the physical memory)\n"
         "  -j, --jobs N                 files measured in parallel (default: cores)\n"
         "      --progress               the line \"N of M files done\" on standard error\n"
         "                               even when it is no terminal (on one it is\n"
         "                               shown for more than one file)\n"
         "  -o, --output FILE            write the table to FILE, complete or not at all\n"
         "      --resume                 with --output and --format json: keep FILE's\n"
         "                               complete records, skip the files they name and\n"
         "                               append the others' records\n"
         "      --files-from LIST        measure the paths listed in LIST, one a line\n"
         "                               ('-': standard input), after any PATH\n"
         "      --null                   LIST's paths end with NUL (find -print0)\n"
         "      --shard K/N              of the inputs in their order, measure only the\n"
         "                               K-th, (K+N)-th, ...: N runs cover them all once;\n"
         "                               with --output FILE, FILE.shard describes the\n"
         "                               shard once FILE is complete\n"
         "      --merge-shards RESULTS   write the table of one unsharded run from the\n"
         "                               shards RESULTS/shard-K.out, K = 1..N, each\n"
         "                               checked against its companion, or refuse\n"
         "  -h, --help\n"
         "      --version\n"
         "Long options may be shortened to any unambiguous start; -- ends the options.\n"
         "\n"
         "Exit status: 0 all files measured, 1 some could not be, 2 usage error,\n"
         "130 or 143 ended by SIGINT or SIGTERM (no record cut, no temporary file left).\n";
}

// Ends with a newline like the usage text, so both can be printed as they are.
std::string VersionText() { return std::string("vrn-measure ") + VRN_VERSION + "\n"; }

}  // namespace vrn::cli
