// The native part of the Python package vrn: the settings of its keywords,
// the measurement of files, folders and arrays in memory by the run library,
// the label picture of a file, and each record as a dict read from the
// column table, so a record is the command's JSON line to the last digit.
// vrn/__init__.py gives the functions their signatures and documentation.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/mapped_window.h"
#include "engine/base/memory_budget.h"
#include "engine/measure/measure.h"
#include "engine/measure/memory_picture.h"
#include "engine/measure/opened_picture.h"
#include "python/keyword_settings.h"
#include "python/record_dicts.h"
#include "run/columns.h"
#include "run/inputs.h"
#include "run/measure_file.h"
#include "run/measure_many.h"
#include "run/settings.h"
#include "run/utf8_text.h"

namespace py = pybind11;

namespace {

using vrn::python::RecordDict;
using vrn::run::FileResult;
using vrn::run::Settings;

py::dict MeasureOne(const std::string& path, const Settings& settings) {
  const FileResult result = [&] {
    py::gil_scoped_release released;
    return vrn::run::MeasureOne(path, settings);
  }();
  return RecordDict(result, settings);
}

// The files of `paths`, each folder replaced by its picture files; a folder
// that gives none raises ValueError with each such path and its reason.
std::vector<vrn::run::Input> FilesOf(const std::vector<std::string>& paths) {
  vrn::run::Inputs inputs = [&] {
    py::gil_scoped_release released;
    return vrn::run::CollectInputs(paths);
  }();
  if (!inputs.passedOver.empty()) {
    std::string reasons;
    for (const vrn::run::PassedOver& passed : inputs.passedOver) {
      if (!reasons.empty()) reasons += '\n';
      reasons += vrn::run::ValidUtf8(passed.path);
      reasons += ": ";
      reasons += passed.reason;
    }
    throw py::value_error(reasons);
  }
  return std::move(inputs.files);
}

// The files of `paths` for Python: bytes, folders replaced by their files.
py::list FileList(const std::vector<std::string>& paths) {
  py::list files;
  for (const vrn::run::Input& input : FilesOf(paths)) files.append(py::bytes(input.path));
  return files;
}

// The records of the files of `paths` in their order, measured by the run
// library's job pool on a thread of its own. `onStart` (if not None) is
// called with the number of files before the first is measured, `onRecord`
// with each record as it is handed on. Each result becomes its dict, with
// the GIL held for that alone; the calling thread looks for signals every
// 20 ms meanwhile, and a KeyboardInterrupt, or an exception of `onRecord`,
// stops the pool after the files being measured.
py::list MeasureMany(const std::vector<std::string>& paths, const Settings& settings, const py::object& onStart,
                     const py::object& onRecord) {
  const std::vector<vrn::run::Input> files = FilesOf(paths);
  if (!onStart.is_none()) onStart(files.size());
  py::list records;
  std::atomic<bool> stop{false};
  std::exception_ptr failure;  // of the pool, of a record's dict or of onRecord
  bool interrupted = false;
  {
    py::gil_scoped_release released;
    const auto keep = [&](std::size_t, FileResult&& result) {
      py::gil_scoped_acquire held;
      try {
        py::dict record = RecordDict(result, settings);
        records.append(record);
        if (!onRecord.is_none()) onRecord(record);
        return true;
      } catch (...) {
        failure = std::current_exception();
        return false;
      }
    };
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread pool([&] {
      try {
        vrn::run::MeasureMany(files, settings, keep, &stop);
      } catch (...) {
        failure = std::current_exception();
      }
      const std::lock_guard<std::mutex> lock(mutex);
      done = true;
      finished.notify_all();
    });
    while (true) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        if (finished.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; })) break;
      }
      if (interrupted) continue;
      py::gil_scoped_acquire held;
      interrupted = PyErr_CheckSignals() != 0;
      if (interrupted) stop = true;
    }
    pool.join();
  }
  if (interrupted) throw py::error_already_set();
  if (failure) std::rethrow_exception(failure);
  return records;
}

// The record of a file that was not measured, for `reason` in words.
py::dict Unmeasured(const std::string& path, const Settings& settings, const std::string& reason) {
  const vrn::Problem problem(vrn::Reason::kOther, reason);
  return RecordDict(vrn::run::ResultOf(vrn::Unmeasured(path, settings.Request(), problem), settings), settings);
}

// A folder of its own in the temporary folder, removed with its files at the
// end; OSError when it cannot be made (with the GIL held).
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string name = (std::filesystem::temp_directory_path() / "vrn-label-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) {
      PyErr_SetFromErrnoWithFilename(PyExc_OSError, name.c_str());
      throw py::error_already_set();
    }
    path_ = name;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The pixels of the picture at `path` (one the run library wrote) as rows
// of red, green, blue, top row first; false when it cannot be read whole.
bool ReadPicture(const std::string& path, std::vector<uint8_t>& rgb, int32_t& width, int32_t& height) {
  vrn::OpenedPicture picture;
  if (vrn::OpenPicture(path, picture)) return false;
  width = picture.Width();
  height = picture.Height();
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  rgb.resize(rowBytes * static_cast<std::size_t>(height));
  // A bitmap's stored rows and a decoder's rows alike: blue, green, red a pixel.
  std::vector<uint8_t> stored(picture.IsBitmap() ? rowBytes : 0);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* bgr = stored.data();
    if (picture.IsBitmap()) {
      if (picture.Layout().pixelBytes != 3 || !picture.CopyPixels(y, stored.data())) return false;
    } else if ((bgr = picture.Decoder().Row(y)) == nullptr) {
      return false;
    }
    uint8_t* out = rgb.data() + rowBytes * static_cast<std::size_t>(y);
    for (std::size_t x = 0; x < rowBytes; x += 3) {
      out[x] = bgr[x + 2];
      out[x + 1] = bgr[x + 1];
      out[x + 2] = bgr[x];
    }
  }
  picture.Close();
  return true;
}

// The record of `path` and its label picture, the one `vrn-measure --mark
// label` writes for it: measured by the run library as the command measures
// it into a temporary folder, and the picture read back as an H x W x 3
// array of uint8 (red, green, blue); None for a file that failed.
py::tuple LabelImage(const std::string& path, const Settings& settings) {
  const TemporaryFolder folder;
  std::vector<uint8_t> rgb;
  int32_t width = 0, height = 0;
  const FileResult result = [&] {
    py::gil_scoped_release released;
    const std::string markPath = (folder.Path() / "label").string();
    vrn::MeasureRequest request = settings.Request();
    request.mark = vrn::MarkMode::kLabel;
    request.readInPlace = true;
    vrn::MemoryBudget budget(settings.BudgetBytes());
    FileResult measured = vrn::run::ResultOf(vrn::run::MeasureFile(request, path, markPath, &budget), settings);
    if (measured.Ok() && !ReadPicture(markPath, rgb, width, height))
      measured.measured.problem = {vrn::Reason::kMarkFailed, "the marked picture could not be read back"};
    return measured;
  }();
  py::dict record = RecordDict(result, settings);
  if (!result.Ok()) return py::make_tuple(record, py::none());
  auto* held = new std::vector<uint8_t>(std::move(rgb));
  const py::capsule owner(held, [](void* bytes) { delete static_cast<std::vector<uint8_t>*>(bytes); });
  const py::array_t<uint8_t> pixels({py::ssize_t{height}, py::ssize_t{width}, py::ssize_t{3}}, held->data(), owner);
  return py::make_tuple(record, pixels);
}

// The pixels of a NumPy array of uint8, H x W (grey), H x W x 3 (red, green,
// blue) or H x W x 4 (alpha ignored), read in place whatever its strides.
vrn::PixelArray PixelsOf(const py::object& object) {
  if (!py::isinstance<py::array>(object))
    throw py::type_error("pixels must be a numpy.ndarray, not " +
                         std::string(py::str(object.get_type().attr("__name__"))));
  const py::array array = py::reinterpret_borrow<py::array>(object);
  if (array.dtype().kind() != 'u' || array.itemsize() != 1)
    throw py::type_error("pixels must be an array of uint8, not " + std::string(py::str(array.dtype())));
  const bool plain = array.ndim() == 2;
  if (!plain && !(array.ndim() == 3 && (array.shape(2) == 3 || array.shape(2) == 4)))
    throw py::type_error("pixels must have the shape (H, W), (H, W, 3) or (H, W, 4), not " +
                         std::string(py::str(py::tuple(array.attr("shape")))));
  if (array.shape(0) > INT32_MAX || array.shape(1) > INT32_MAX)
    throw py::value_error("pixels: a picture of at most 2147483647 rows and columns");
  vrn::PixelArray pixels;
  pixels.topLeft = static_cast<const uint8_t*>(array.data());
  pixels.height = static_cast<int32_t>(array.shape(0));
  pixels.width = static_cast<int32_t>(array.shape(1));
  pixels.samples = plain ? 1 : static_cast<int>(array.shape(2));
  pixels.rowStep = array.strides(0);
  pixels.pixelStep = array.strides(1);
  pixels.sampleStep = plain ? 1 : array.strides(2);
  return pixels;
}

// The record of an array, its path "".
py::dict MeasureArray(const py::object& object, const Settings& settings) {
  const vrn::PixelArray pixels = PixelsOf(object);
  if (settings.dpiSource == vrn::run::DpiSource::kFile)
    throw py::value_error("dpi='file': an array states no resolution; give dpi=N");
  const FileResult result = [&] {
    py::gil_scoped_release released;
    const vrn::MeasureRequest request = settings.Request();
    vrn::OpenedPicture picture;
    if (vrn::Problem problem = vrn::OpenMemoryPicture(pixels, "", picture))
      return vrn::run::ResultOf(vrn::Unmeasured("", request, problem), settings);
    vrn::MemoryBudget budget(settings.BudgetBytes());
    return vrn::run::ResultOf(vrn::Measure(picture, request, nullptr, &budget), settings);
  }();
  return RecordDict(result, settings);
}

// The columns of a table from the column table: (key, parts) each, the parts
// naming an array's elements (none for one value).
template <typename Row>
py::list ColumnsOf(const std::vector<vrn::run::Column<Row>>& columns) {
  py::list list;
  for (const vrn::run::Column<Row>& column : columns) list.append(py::make_tuple(column.key, column.parts));
  return list;
}

// The file's columns of records that report leaves, have a reference or a sample.
// Settings that ask for just these columns.
Settings SettingsForColumns(bool leaves, bool reference, bool sample, bool lesions) {
  Settings settings;
  settings.leaves = leaves;
  settings.lesions = lesions;
  if (reference) settings.referenceAt = {0, 0};
  if (sample) settings.sampleSeparators = "-";
  return settings;
}

py::list FileColumnsOf(bool leaves, bool reference, bool sample, bool lesions) {
  return ColumnsOf(vrn::run::FileColumns(SettingsForColumns(leaves, reference, sample, lesions)));
}

}  // namespace

PYBIND11_MODULE(_vrn, module) {
  module.doc() = "The engine of vrn; use the functions of the package vrn.";
  // Bitmaps are read as vrn-measure reads them, in place at one job. Python
  // leaves SIGBUS to the system, or to faulthandler, which the handler
  // hands every fault outside a window on to; a file cut while mapped then
  // fails its measurement, not the interpreter.
  vrn::AllowMappedReads();
  py::class_<Settings>(module, "Settings", "The measurement's settings, checked once for many measurements.")
      .def(py::init([](const py::kwargs& keywords) { return vrn::python::SettingsOfKeywords(keywords); }),
           "Settings from the keywords of vrn.measure_many(); None leaves a setting at its default.");
  module.def("measure", &MeasureOne, py::arg("path"), py::arg("settings"), "The record of one file.");
  module.def("files_of", &FileList, py::arg("paths"), "The files of files and folders, as bytes, in their order.");
  module.def("measure_many", &MeasureMany, py::arg("paths"), py::arg("settings"), py::arg("on_start") = py::none(),
             py::arg("on_record") = py::none(),
             "The records of many files and folders, in their order, measured in parallel; on_start(count) "
             "before the first, on_record(record) after each.");
  module.def("unmeasured", &Unmeasured, py::arg("path"), py::arg("settings"), py::arg("reason"),
             "The record of a file that was not measured, for the reason given.");
  module.def("label_image", &LabelImage, py::arg("path"), py::arg("settings"),
             "(record, pixels) of a file with its label marks; pixels None for a file that failed.");
  module.def("measure_array", &MeasureArray, py::arg("pixels"), py::arg("settings"),
             "The record of a NumPy array of pixels, its path \"\".");
  module.def("file_columns", &FileColumnsOf, py::arg("leaves"), py::arg("reference"), py::arg("sample"),
             py::arg("lesions"),
             "The file's columns, (key, parts) each, for records with the kept leaves' count and area, "
             "a reference's pixels, a sample or lesions.");
  module.def(
      "leaf_columns",
      [](bool lesions) { return ColumnsOf(vrn::run::LeafColumns(SettingsForColumns(true, false, false, lesions))); },
      py::arg("lesions"), "A kept leaf's columns, (key, parts) each, with lesions' or without.");
}
