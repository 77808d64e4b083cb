// The native part of the Python package vrn: the engine's measurement of
// files and of arrays in memory, each file's record written by the batch
// command's own JSON writer, so a record is the command's JSON line to the
// last digit. vrn/__init__.py turns keywords into the command's options and
// the lines into dicts.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/batch.h"
#include "cli/measure_file.h"
#include "cli/measure_options.h"
#include "cli/measure_output.h"
#include "cli/usable_cores.h"
#include "engine/base/memory_budget.h"
#include "engine/measure/measure.h"
#include "engine/measure/memory_picture.h"

namespace py = pybind11;

namespace {

using vrn::MeasureResult;
using vrn::cli::Options;

// The options of `args`, the command's own words for them, read by the
// command's parser: a usage error becomes ValueError.
Options ParseOptions(std::vector<std::string> args) {
  // The parser wants a PATH; the paths are given to each call instead.
  args.insert(args.end(), {"--format=json", "--", "-"});
  try {
    Options options = vrn::cli::ParseArguments(args);
    options.paths.clear();
    return options;
  } catch (const vrn::cli::UsageError& error) {
    throw py::value_error(error.what());
  }
}

std::string JsonLine(const MeasureResult& result, const Options& options) {
  std::string line;
  vrn::cli::WriteJsonLine(result, options, [&line](const std::string& piece) {
    line += piece;
    return true;
  });
  return line;
}

// The memory the leaves of a call's files are held in before they spill to
// temporary files, as the command sizes it.
uint64_t BudgetBytes(const Options& options) {
  return options.maxMemory > 0 ? options.maxMemory : vrn::DefaultMemoryBudget();
}

std::string MeasureOne(const std::string& path, const Options& options) {
  py::gil_scoped_release released;
  vrn::MemoryBudget budget(BudgetBytes(options));
  return JsonLine(vrn::cli::MeasureFile(options, path, "", &budget), options);
}

// The files of `paths`, each folder replaced by its picture files as the
// command replaces it; a folder it cannot take raises ValueError with the
// command's reasons.
std::vector<vrn::cli::InputFile> FilesOf(const std::vector<std::string>& paths) {
  std::string reasons;
  bool failed = false;
  std::vector<vrn::cli::InputFile> files = vrn::cli::CollectInputs(paths, reasons, failed);
  if (failed) throw py::value_error(reasons.substr(0, reasons.find_last_not_of('\n') + 1));
  return files;
}

// The files of `paths` measured by `options.jobs` threads (0: one a core),
// their lines in the order of `paths`. The calling thread lets go of the GIL and looks
// for signals every few milliseconds: a KeyboardInterrupt stops the threads
// after the files they are measuring.
std::vector<std::string> MeasureMany(const std::vector<std::string>& paths, const Options& options) {
  const std::vector<vrn::cli::InputFile> files = FilesOf(paths);
  std::vector<std::string> lines(files.size());
  const std::size_t jobs = std::clamp<std::size_t>(options.jobs > 0 ? options.jobs : vrn::cli::UsableCores(), 1,
                                                    std::max<std::size_t>(files.size(), 1));
  Options measuring = options;
  measuring.measure.decodeAhead = vrn::cli::DecodesAhead(static_cast<unsigned>(jobs));
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable finished;
  std::size_t running = jobs;
  std::exception_ptr failure;
  bool interrupted = false;
  {
    py::gil_scoped_release released;
    vrn::MemoryBudget budget(BudgetBytes(options));
    auto work = [&] {
      try {
        for (std::size_t i; !stop && (i = next++) < files.size();) {
          const vrn::cli::InputFile& file = files[i];
          lines[i] = JsonLine(file.error ? vrn::Unmeasured(file.path, options.measure, file.error)
                                         : vrn::cli::MeasureFile(measuring, file.path, "", &budget),
                              options);
        }
      } catch (...) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!failure) failure = std::current_exception();
        stop = true;
      }
      const std::lock_guard<std::mutex> lock(mutex);
      --running;
      finished.notify_all();
    };
    std::vector<std::thread> workers;
    for (std::size_t j = 0; j < jobs; ++j) workers.emplace_back(work);
    std::unique_lock<std::mutex> lock(mutex);
    while (!finished.wait_for(lock, std::chrono::milliseconds(20), [&] { return running == 0; })) {
      if (interrupted) continue;
      lock.unlock();
      {
        py::gil_scoped_acquire held;
        interrupted = PyErr_CheckSignals() != 0;
      }
      if (interrupted) stop = true;
      lock.lock();
    }
    lock.unlock();
    for (std::thread& worker : workers) worker.join();
  }
  if (interrupted) throw py::error_already_set();
  if (failure) std::rethrow_exception(failure);
  return lines;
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

std::string MeasureArray(const py::object& object, const Options& options, const std::string& name) {
  const vrn::PixelArray pixels = PixelsOf(object);
  if (!options.measure.dpi) throw py::value_error("dpi='file': an array states no resolution; give dpi=N");
  py::gil_scoped_release released;
  vrn::OpenedPicture picture;
  if (vrn::Problem problem = vrn::OpenMemoryPicture(pixels, name, picture))
    return JsonLine(vrn::Unmeasured(name, options.measure, problem), options);
  vrn::MemoryBudget budget(BudgetBytes(options));
  return JsonLine(vrn::Measure(picture, options.measure, nullptr, &budget), options);
}

}  // namespace

PYBIND11_MODULE(_vrn, module) {
  module.doc() = "The engine of vrn; use the functions of the package vrn.";
  py::class_<Options>(module, "Options", "The command's options, parsed once for many measurements.")
      .def(py::init(&ParseOptions), py::arg("args"), "Options from vrn-measure's words for them.");
  module.def("measure", &MeasureOne, py::arg("path"), py::arg("options"),
             "The JSON line of one file.");
  module.def("measure_many", &MeasureMany, py::arg("paths"), py::arg("options"),
             "The JSON lines of many files, in their order, measured in parallel.");
  module.def("measure_array", &MeasureArray, py::arg("pixels"), py::arg("options"), py::arg("name"),
             "The JSON line of a NumPy array of pixels.");
  module.def(
      "table_header", [](const Options& options) { return vrn::cli::TableHeader(options); }, py::arg("options"),
      "The header line of the command's table for these options.");
}
