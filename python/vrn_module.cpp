// The native part of the Python package vrn: the settings of its keywords,
// the measurement of files, folders and arrays in memory by the run library,
// and each record as a dict read from the column table, so a record is the
// command's JSON line to the last digit. vrn/__init__.py gives the
// functions their signatures and documentation.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/memory_budget.h"
#include "engine/measure/measure.h"
#include "engine/measure/memory_picture.h"
#include "python/keyword_settings.h"
#include "python/record_dicts.h"
#include "run/columns.h"
#include "run/inputs.h"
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

// The records of the files of `paths` in their order, measured by the run
// library's job pool on a thread of its own. Each result becomes its dict as
// it is handed on, with the GIL held for that alone; the calling thread looks
// for signals every 20 ms meanwhile, and a KeyboardInterrupt stops the pool
// after the files being measured.
py::list MeasureMany(const std::vector<std::string>& paths, const Settings& settings) {
  const std::vector<vrn::run::Input> files = FilesOf(paths);
  py::list records;
  std::atomic<bool> stop{false};
  std::exception_ptr failure;  // of the pool or of a record's dict
  bool interrupted = false;
  {
    py::gil_scoped_release released;
    const auto keep = [&](std::size_t, FileResult&& result) {
      py::gil_scoped_acquire held;
      try {
        records.append(RecordDict(result, settings));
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
py::list FileColumnsOf(bool leaves, bool reference, bool sample) {
  // Settings that ask for just these columns.
  Settings settings;
  settings.leaves = leaves;
  if (reference) settings.referenceAt = {0, 0};
  if (sample) settings.sampleSeparators = "-";
  return ColumnsOf(vrn::run::FileColumns(settings));
}

}  // namespace

PYBIND11_MODULE(_vrn, module) {
  module.doc() = "The engine of vrn; use the functions of the package vrn.";
  py::class_<Settings>(module, "Settings", "The measurement's settings, checked once for many measurements.")
      .def(py::init([](const py::kwargs& keywords) { return vrn::python::SettingsOfKeywords(keywords); }),
           "Settings from the keywords of vrn.measure_many(); None leaves a setting at its default.");
  module.def("measure", &MeasureOne, py::arg("path"), py::arg("settings"), "The record of one file.");
  module.def("measure_many", &MeasureMany, py::arg("paths"), py::arg("settings"),
             "The records of many files and folders, in their order, measured in parallel.");
  module.def("measure_array", &MeasureArray, py::arg("pixels"), py::arg("settings"),
             "The record of a NumPy array of pixels, its path \"\".");
  module.def("file_columns", &FileColumnsOf, py::arg("leaves"), py::arg("reference"), py::arg("sample"),
             "The file's columns, (key, parts) each, for records with the kept leaves' count and area, "
             "a reference's pixels or a sample.");
  module.def(
      "leaf_columns", [] { return ColumnsOf(vrn::run::LeafColumns()); }, "A kept leaf's columns, (key, parts) each.");
}
