/*
 * Runs one file's measurement and, when marks are asked for, passes it a sink that writes the
 * marked picture. MarkFiles takes the memory from the budget, then either streams a bitmap through
 * MarkedBitmapWriter or saves a whole canvas as a PNG. BeginStream must come before EndStream,
 * which uses the writer it creates.
 */
#include "run/measure_file.h"

#include <filesystem>
#include <optional>

#include "run/marked_bitmap.h"
#include "run/marked_png.h"
#include "engine/base/memory_budget.h"

namespace vrn::run {

namespace {

// The marked picture of one file, written to its place under --out: a
// bitmap row by row as the passes paint it, any other format as a PNG.
class MarkFiles final : public MarkSink {
 public:
  MarkFiles(const std::string& inputPath, const std::string& markPath, MemoryBudget* budget)
      : inputPath_(inputPath), markPath_(markPath), budget_(budget) {}

  // Without a budget nothing is limited. Only a bitmap adds the writer's buffers to the engine's
  // figure.
  Problem Reserve(const OpenedPicture& picture, uint64_t engineBytes) override {
    const uint64_t needed = engineBytes + (picture.IsBitmap() ? MarkedBitmapWriter::MemoryNeeded(picture) : 0);
    if (budget_ != nullptr && !memory_.Take(*budget_, needed))
      return {Reason::kMarkMemory, "the marked picture needs " + std::to_string(needed) +
                                       " bytes of memory, more than the " + std::to_string(budget_->Bytes())};
    return {};
  }

  Problem BeginStream(OpenedPicture& picture, Canvas*& canvas) override {
    MarkedBitmapWriter& writer = writer_.emplace(picture);
    canvas = &writer;
    return writer.Begin(std::filesystem::path(markPath_).parent_path().string());
  }

  Problem EndStream() override {
    // Checked before Finish, so a refusal leaves the data in the temporary file, which the
    // writer's destructor removes.
    if (Problem problem = OverwritesInput()) return problem;
    return writer_->Finish(markPath_);
  }

  Problem TakeWhole(const MemoryCanvas& marked, const OpenedPicture& picture) override {
    if (Problem problem = OverwritesInput()) return problem;
    return WriteMarkedPng(markPath_, marked, picture.Resolution());
  }

 private:
  Problem OverwritesInput() const {
    std::error_code ignored;
    // Compares the files themselves, not the spelling of their paths. An error, as when neither
    // file exists, counts as not the same.
    if (std::filesystem::equivalent(markPath_, inputPath_, ignored)) return Reason::kMarkOverwritesInput;
    return {};
  }

  // References, so both strings must outlive this object; MeasureFile's parameters do.
  const std::string& inputPath_;
  const std::string& markPath_;
  MemoryBudget* budget_;
  BudgetShare memory_;
  std::optional<MarkedBitmapWriter> writer_;
};

}  // namespace

MeasureResult MeasureFile(const MeasureRequest& request, const std::string& path, const std::string& markPath,
                          MemoryBudget* budget) {
  if (request.mark == MarkMode::kNone) return MeasurePicture(path, request, nullptr, budget);
  MarkFiles marks(path, markPath, budget);
  return MeasurePicture(path, request, &marks, budget);
}

}  // namespace vrn::run
