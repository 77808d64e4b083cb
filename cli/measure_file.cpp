#include "cli/measure_file.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/marked_bitmap.h"
#include "cli/measure_picture.h"
#include "engine/canvas.h"
#include "engine/errors.h"
#include "engine/leaf_analysis.h"
#include "engine/report_text.h"

namespace vrn::cli {

namespace {

// Remembers whether the engine refused the file for its pixel format.
class FormatNotifier final : public Notifier {
 public:
  void ShowMessage(const std::string& text) override {
    if (text == kNot24BitMessage) refused = true;
  }
  bool refused = false;
};

struct Header {
  uint64_t fileBytes = 0;
  uint8_t bytes[kBitmapHeaderBytes] = {};
  int32_t Int32At(int at) const {
    return static_cast<int32_t>(uint32_t{bytes[at]} | (uint32_t{bytes[at + 1]} << 8) |
                                (uint32_t{bytes[at + 2]} << 16) | (uint32_t{bytes[at + 3]} << 24));
  }
  int32_t Width() const { return Int32At(18); }
  int32_t Height() const { return Int32At(22); }
  int BitCount() const { return bytes[28] | (bytes[29] << 8); }
  uint32_t Compression() const { return static_cast<uint32_t>(Int32At(30)); }
  int32_t XPelsPerMetre() const { return Int32At(38); }
  int32_t YPelsPerMetre() const { return Int32At(42); }
};

// Opens the file under the engine's rules (a regular file, readable) and
// reads its headers. Returns the reason when that fails.
std::string ReadHeader(const std::string& path, Header& header) {
  if (path.empty()) return "cannot be opened: empty path";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::string("cannot be opened: ") + std::strerror(errno);
  struct stat info {};
  std::string problem;
  if (::fstat(fd, &info) != 0) {
    problem = std::string("cannot be opened: ") + std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    problem = "cannot be opened: it is a folder";
  } else if (!S_ISREG(info.st_mode)) {
    problem = "cannot be opened: not a regular file";
  } else {
    header.fileBytes = static_cast<uint64_t>(info.st_size);
    std::size_t done = 0;
    while (done < sizeof header.bytes) {
      const ssize_t got = ::pread(fd, header.bytes + done, sizeof header.bytes - done, static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        problem = std::string("cannot be read: ") + std::strerror(errno);
        break;
      }
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    if (problem.empty() && done < sizeof header.bytes) problem = "not a bitmap: shorter than its 54-byte header";
  }
  ::close(fd);
  return problem;
}

uint64_t FileBytesNow(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return static_cast<uint64_t>(info.st_size);
}

std::string SizeProblem(int64_t width, int64_t height) {
  if (width > kMaxPictureSide)
    return "wider than the row limit of " + std::to_string(kMaxPictureSide) + " pixels (width " +
           std::to_string(width) + ")";
  const int64_t rows = height < 0 ? -height : height;
  if (rows > kMaxPictureSide)
    return "taller than the limit of " + std::to_string(kMaxPictureSide) + " rows (height " + std::to_string(rows) +
           ")";
  if (width <= 0 || height == 0)
    return "invalid bitmap header (width " + std::to_string(width) + ", height " + std::to_string(height) + ")";
  return std::string();
}


std::string ShortFile(const char* what, uint64_t fileBytes, uint64_t bytesNeeded) {
  return std::string("file ends before the ") + what + " last row (" + std::to_string(fileBytes) + " of " +
         std::to_string(bytesNeeded) + " bytes)";
}

// The measurement itself; returns the reason when the file cannot be measured.
std::string Measure(const Options& options, const std::string& path, const std::string& markPath, Measurement& m) {
  if (const PictureFormat format = FormatOfFile(path); format != PictureFormat::kBitmap)
    return MeasurePicture(options, path, markPath, format, m);
  Header header;
  if (std::string problem = ReadHeader(path, header); !problem.empty()) return problem;

  // The headers as the engine judges them, on a record that paints nothing.
  NullCanvas noMarks;
  FormatNotifier notifier;
  LeafAnalysis probe(noMarks, notifier, kMaxRowBytes);
  const std::string sizeProblem = SizeProblem(header.Width(), header.Height());
  if (!probe.OpenBitmap(path)) {
    if (notifier.refused) {
      std::string detail = std::to_string(header.BitCount()) + " bits per pixel";
      if (header.BitCount() == 32) detail += ", compression " + std::to_string(header.Compression());
      return "not a 24- or 32-bit bitmap (" + detail + ")";
    }
    if (!sizeProblem.empty()) return sizeProblem;
    if (header.BitCount() == 32)
      return "invalid bitmap header (pixel data offset " + std::to_string(static_cast<uint32_t>(header.Int32At(10))) +
             ")";
    return "cannot be opened";
  }
  probe.BmpFile.Close();
  if (!sizeProblem.empty()) return sizeProblem;

  int dpi = options.dpi;
  if (options.dpiFromFile) {
    const int32_t pelsPerMetre = probe.InfoHeader.biXPelsPerMeter();
    if (pelsPerMetre <= 0) return "no resolution in the header";
    const long long fileDpi = std::llround(pelsPerMetre * 0.0254);
    if (fileDpi < 1)
      return "no resolution in the header (" + std::to_string(pelsPerMetre) + " pixels per metre is below 1 dpi)";
    if (fileDpi > 32767) return "resolution in the header above 32767 dpi (" + std::to_string(fileDpi) + " dpi)";
    dpi = static_cast<int>(fileDpi);
  }
  m.dpi = dpi;

  ApplyOptions(options, dpi, probe);
  const PassRegion region = probe.ClippedRegion();
  if (!region.HasRows() || !region.HasColumns()) return "region empty or outside the picture";
  m.region = std::array<int, 4>{region.left, region.top, region.right, region.bottom};

  // The end of the last stored row a pass reads: a shorter file is reported
  // before anything is read or allocated for it.
  const auto endOfRow = [&](int64_t storedRow) {
    return static_cast<uint64_t>(probe.DataOffset + (storedRow + 1) * probe.RowBytes);
  };
  const int64_t height = probe.PictureHeight();
  const uint64_t bytesNeeded = endOfRow(probe.TopDown() ? region.bottom : height - 1 - region.top);
  if (header.fileBytes < bytesNeeded) return ShortFile("region's", header.fileBytes, bytesNeeded);

  // A marked picture is the whole picture, held in memory: only for a file
  // that holds all its rows.
  std::optional<MemoryCanvas> picture;
  std::optional<LeafAnalysis> markedRecord;
  if (options.mark != MarkMode::kNone) {
    const uint64_t pictureBytes = endOfRow(height - 1);
    if (header.fileBytes < pictureBytes) return ShortFile("picture's", header.fileBytes, pictureBytes);
    picture.emplace(probe.PictureWidth(), probe.PictureHeight());
    markedRecord.emplace(*picture, notifier, kMaxRowBytes);
    if (!markedRecord->OpenBitmap(path)) return "cannot be opened a second time";
    LoadPicture(*markedRecord, *picture);
    markedRecord->BmpFile.Close();
    ApplyOptions(options, dpi, *markedRecord);
  }
  LeafAnalysis& record = markedRecord ? *markedRecord : probe;

  bool measured;
  if (options.total) {
    measured = record.TotalStatistics(path);
  } else {
    try {
      measured = record.Segment(path);
    } catch (const InOutError&) {
      throw;
    } catch (const RunTimeError& error) {
      return std::string("threshold method failed: ") + error.what();
    }
  }
  if (!measured) {
    const uint64_t fileBytes = FileBytesNow(path);
    if (fileBytes < bytesNeeded) return ShortFile("region's", fileBytes, bytesNeeded);
    if (!options.total) return "one class is empty: no leaf or no non-leaf pixels in the region";
    return "the file changed while it was measured";
  }

  StoreResults(record, m);

  if (picture) {
    std::error_code ignored;
    if (std::filesystem::equivalent(markPath, path, ignored)) return "the marked picture would overwrite the input file";
    if (std::string problem = WriteBitmap24(markPath, *picture, header.XPelsPerMetre(), header.YPelsPerMetre());
        !problem.empty())
      return problem;
  }
  return std::string();
}

}  // namespace

void ApplyOptions(const Options& options, int dpi, LeafAnalysis& record) {
  record.ScanDpi = dpi;
  record.Channel = options.channel;
  record.Method = options.method;
  record.FillMode = options.mark != MarkMode::kEdge;
  record.SelectWholePicture(record.PictureWidth(), record.PictureHeight());
  if (options.region) {
    // The corners as a drag would leave them, without a band on the picture.
    record.SelLeft = options.region->left;
    record.SelTop = options.region->top;
    record.SelRight = options.region->right;
    record.SelBottom = options.region->bottom;
  }
}

void StoreResults(const LeafAnalysis& record, Measurement& m) {
  m.threshold = record.Threshold;
  m.leafCount = record.LeafCount;
  m.nonLeafCount = record.NonLeafCount;
  m.leafAreaMm2 = ReportLeafArea(record.ScanDpi, record.LeafCount);
  for (int c = 1; c <= 3; ++c) {
    m.leafMean[c - 1] = record.LeafMean[c];
    m.leafSD[c - 1] = record.LeafSD[c];
    m.nonLeafMean[c - 1] = record.NonLeafMean[c];
    m.nonLeafSD[c - 1] = record.NonLeafSD[c];
  }
}

Measurement StartMeasurement(const Options& options, const std::string& path) {
  Measurement m;
  m.path = path;
  m.channel = options.channel;
  if (!options.dpiFromFile) m.dpi = options.dpi;
  return m;
}

Measurement MeasureFile(const Options& options, const std::string& path, const std::string& markPath) {
  Measurement m = StartMeasurement(options, path);
  try {
    m.error = Measure(options, path, markPath, m);
  } catch (const InOutError& error) {
    m.error = std::string("read failed: ") + error.what();
  } catch (const RunTimeError& error) {
    m.error = std::string("measurement failed: ") + error.what();
  } catch (const std::bad_alloc&) {
    m.error = "not enough memory";
  } catch (const std::exception& error) {
    m.error = error.what();
  }
  m.ok = m.error.empty();
  return m;
}

}  // namespace vrn::cli
