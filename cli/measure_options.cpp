#include "cli/measure_options.h"

#include "engine/whole_number.h"

#include <charconv>
#include <limits>

namespace vrn::cli {

namespace {

// A 16-bit corner: an optional sign and decimal digits, nothing else.
std::optional<int16_t> ReadCorner(const std::string& text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
    if (value > 32768) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<int16_t>::min() || value > std::numeric_limits<int16_t>::max())
    return std::nullopt;
  return static_cast<int16_t>(value);
}

Region ParseRegion(const std::string& text) {
  const std::string problem = "bad --region '" + text +
                              "': expected LEFT,TOP,RIGHT,BOTTOM, four whole numbers from -32768 to 32767";
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (parts.size() != 4) throw UsageError(problem);
  int16_t corners[4];
  for (int i = 0; i < 4; ++i) {
    const std::optional<int16_t> corner = ReadCorner(parts[i]);
    if (!corner) throw UsageError(problem);
    corners[i] = *corner;
  }
  return Region{corners[0], corners[1], corners[2], corners[3]};
}

void ParseDpi(const std::string& text, Options& options) {
  if (text == "file") {
    options.dpiFromFile = true;
    return;
  }
  const std::optional<int32_t> number = ReadWholeNumber(text);
  if (!number || *number <= 0 || *number > std::numeric_limits<int16_t>::max())
    throw UsageError("bad --dpi '" + text + "': expected a whole number from 1 to 32767, or 'file'");
  options.dpiFromFile = false;
  options.dpi = *number;
}

int ParseJobs(const std::string& text) {
  int jobs = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
  if (error != std::errc() || end != text.data() + text.size() || jobs < 1 || jobs > 1024)
    throw UsageError("bad --jobs '" + text + "': expected a whole number from 1 to 1024");
  return jobs;
}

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

}  // namespace

Options ParseArguments(const std::vector<std::string>& args) {
  Options options;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      options.paths.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> inlineValue;
    if (const std::size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    }
    auto flag = [&] {
      if (inlineValue) throw UsageError("option " + name + " takes no value");
    };
    auto value = [&]() -> std::string {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= args.size()) throw UsageError("option " + name + " needs a value");
      return args[++i];
    };
    if (name == "--help" || name == "-h") {
      flag();
      options.help = true;
    } else if (name == "--version") {
      flag();
      options.version = true;
    } else if (name == "--total") {
      flag();
      options.total = true;
    } else if (name == "--channel") {
      options.channel = Choose<uint8_t>(name, value(), {{"red", 1}, {"green", 2}, {"blue", 3}});
    } else if (name == "--method") {
      options.method = Choose<uint8_t>(name, value(), {{"discriminant", 0}, {"intermean", 1}, {"minimumerr", 2}});
    } else if (name == "--region") {
      options.region = ParseRegion(value());
    } else if (name == "--dpi") {
      ParseDpi(value(), options);
    } else if (name == "--format") {
      options.format = Choose<OutputFormat>(name, value(), {{"csv", OutputFormat::kCsv}, {"json", OutputFormat::kJson}});
    } else if (name == "--mark") {
      options.mark = Choose<MarkMode>(name, value(), {{"fill", MarkMode::kFill}, {"edge", MarkMode::kEdge}});
    } else if (name == "--out") {
      options.outDir = value();
      if (options.outDir.empty()) throw UsageError("option --out needs a folder");
    } else if (name == "--jobs") {
      options.jobs = ParseJobs(value());
    } else {
      throw UsageError("unknown option '" + arg + "'");
    }
  }
  if (options.help || options.version) return options;
  if (options.mark != MarkMode::kNone && options.outDir.empty()) throw UsageError("--mark needs --out DIR");
  if (options.mark == MarkMode::kNone && !options.outDir.empty()) throw UsageError("--out needs --mark fill|edge");
  if (options.mark != MarkMode::kNone && options.total)
    throw UsageError("--mark cannot be used with --total (the whole-region measurement marks nothing)");
  if (options.paths.empty()) throw UsageError("no PATH given");
  return options;
}

std::string UsageText() {
  return "Usage: vrn-measure [OPTIONS] PATH...\n"
         "Measures the leaf area of scans: 24-bit (or 32-bit) bitmaps, TIFF (its first\n"
         "page only), PNG and JPEG files, told apart by their content. A PATH may be a\n"
         "folder: its .bmp, .tif, .tiff, .png, .jpg and .jpeg files (any case) are\n"
         "measured in name order. Pixels are measured as stored (orientation tags are\n"
         "ignored); interlaced PNG and progressive JPEG files are decoded whole, up to\n"
         "128 MiB each.\n"
         "\n"
         "  --channel red|green|blue     channel to threshold (default blue)\n"
         "  --method discriminant|intermean|minimumerr\n"
         "                               threshold method (default intermean)\n"
         "  --total                      statistics of the whole region, no threshold\n"
         "  --region LEFT,TOP,RIGHT,BOTTOM\n"
         "                               inclusive picture coordinates, y from the top\n"
         "                               (default the whole picture)\n"
         "  --dpi N|file                 scan resolution (default 100); 'file' takes it\n"
         "                               from each file: bitmap header, TIFF resolution\n"
         "                               tags, PNG pHYs, JPEG JFIF density or EXIF\n"
         "  --format csv|json            csv: the history export (default);\n"
         "                               json: one object per line per file\n"
         "  --mark fill|edge --out DIR   write each picture marked as Get Area (fill)\n"
         "                               or Find Edge (edge) would mark it into DIR:\n"
         "                               bitmaps as bitmaps, other files as NAME.png\n"
         "  --jobs N                     files measured in parallel (default: cores)\n"
         "  --help, --version\n"
         "\n"
         "Exit status: 0 all files measured, 1 some could not be, 2 usage error.\n";
}

std::string VersionText() { return std::string("vrn-measure ") + VRN_VERSION + "\n"; }

}  // namespace vrn::cli
