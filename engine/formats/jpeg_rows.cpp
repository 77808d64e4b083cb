/*
 * Decodes a JPEG file one row at a time, with libjpeg pulling its input through callbacks that
 * read the file in blocks. Open sets up the error handler and the data source, then StartDecoding
 * reads the header, settles resolution and colour, and starts the decompressor; after that each
 * DecodeNextRow yields one row. Errors leave libjpeg by longjmp to the one jump buffer in errors_,
 * so a function that calls into the decoder must have a setjmp armed in a frame that is still
 * active. The first problem met is kept in problem_.
 */
#include "engine/formats/jpeg_rows.h"

#include <exception>

#include <jerror.h>

#include "engine/formats/exif_resolution.h"
#include "engine/formats/sample_rows.h"

namespace vrn {

namespace {

constexpr std::size_t kInputBytes = 64 * 1024;

}  // namespace

JpegRows::JpegRows() : input_(kInputBytes) {}

JpegRows::~JpegRows() {
  try {
    Close();
  } catch (const std::exception&) {
    // A read-only file: nothing is lost when its close fails.
  }
}

// libjpeg's errors jump back to the setjmp of the call that met them, with
// the message kept; its messages are dropped, its warnings sorted below.
void JpegRows::OnError(j_common_ptr info) {
  // The manager is the first member of ErrorJump, so libjpeg's pointer to it is also a pointer to
  // the whole struct; moving the member would break this cast and the like one for FileSource.
  auto* errors = reinterpret_cast<ErrorJump*>(info->err);
  char message[JMSG_LENGTH_MAX] = {};
  (*info->err->format_message)(info, message);
  // A problem already noted stays, as it is nearer to the cause. The temporary strings are gone by
  // the end of this statement, before the jump, which would not run their destructors.
  if (!errors->self->problem_) errors->self->problem_ = Problem(Reason::kDecoder, std::string("JPEG data cannot be decoded: ") + message);
  std::longjmp(errors->jump, 1);
}

void JpegRows::OnMessage(j_common_ptr) {}

// Warnings that libjpeg goes on after by making pixels up (grey rows for
// missing data, garbage after a bad code) refuse the file as its errors do;
// the others, and libjpeg's trace messages, are dropped.
void JpegRows::OnWarning(j_common_ptr info, int level) {
  // libjpeg passes -1 for a warning about corrupt data and 0 or more for trace messages.
  if (level != -1) return;
  const int code = info->err->msg_code;
  if (code == JWRN_HIT_MARKER || code == JWRN_JPEG_EOF || code == JWRN_HUFF_BAD_CODE ||
      code == JWRN_ARITH_BAD_CODE || code == JWRN_MUST_RESYNC || code == JWRN_BOGUS_PROGRESSION ||
      code == JWRN_NOT_SEQUENTIAL)
    OnError(info);
}

void JpegRows::InitSource(j_decompress_ptr) {}
void JpegRows::TermSource(j_decompress_ptr) {}

// The file ends where libjpeg still wants data: the picture is incomplete,
// an error here rather than the grey rows libjpeg would make up.
boolean JpegRows::FillInput(j_decompress_ptr info) {
  auto* source = reinterpret_cast<FileSource*>(info->src);
  JpegRows& self = *source->self;
  std::size_t got = 0;
  try {
    got = self.file_.Read(self.input_.data(), self.input_.size());
  } catch (const std::exception& error) {
    self.problem_ = Problem(Reason::kReadFailed, error.what());
  }
  // Nothing read means either the end of the file or a failed read, whose problem is already set.
  // The jump is made here, outside the catch block, so that the exception has been disposed of
  // first.
  if (got == 0) {
    if (!self.problem_) self.problem_ = Problem(Reason::kDecoder, "JPEG data cannot be decoded: the file ends early");
    std::longjmp(self.errors_.jump, 1);
  }
  source->manager.next_input_byte = self.input_.data();
  source->manager.bytes_in_buffer = got;
  return TRUE;
}

// Skips may reach beyond the buffer: with 30000 bytes left, a skip of 100000 uses those up, then a
// full refill of 65536, and ends 4464 bytes into the next one. FillInput returns only with new
// data, so the loop cannot spin at the end of the file. A count of zero or less does nothing.
void JpegRows::SkipInput(j_decompress_ptr info, long count) {
  auto* source = reinterpret_cast<FileSource*>(info->src);
  while (count > 0) {
    if (static_cast<std::size_t>(count) <= source->manager.bytes_in_buffer) {
      source->manager.next_input_byte += count;
      source->manager.bytes_in_buffer -= static_cast<std::size_t>(count);
      return;
    }
    count -= static_cast<long>(source->manager.bytes_in_buffer);
    source->manager.bytes_in_buffer = 0;
    FillInput(info);
  }
}

bool JpegRows::Open(const std::string& path) {
  Close();
  if (!StartOpen(file_, path)) return false;
  // jpeg_std_error fills in every handler, so the class's own ones have to be set after it.
  jpeg_.err = jpeg_std_error(&errors_.manager);
  errors_.manager.error_exit = OnError;
  errors_.manager.output_message = OnMessage;
  errors_.manager.emit_message = OnWarning;
  errors_.self = this;
  // Armed before jpeg_create_decompress, which can itself fail. created_ is still false then, and
  // Close leaves the decompressor alone.
  if (setjmp(errors_.jump)) {
    Close();
    return false;
  }
  jpeg_create_decompress(&jpeg_);
  created_ = true;
  source_.self = this;
  source_.manager.init_source = InitSource;
  source_.manager.fill_input_buffer = FillInput;
  source_.manager.skip_input_data = SkipInput;
  source_.manager.resync_to_restart = jpeg_resync_to_restart;
  source_.manager.term_source = TermSource;
  // An empty buffer makes libjpeg call FillInput for its very first byte. The source is attached
  // after jpeg_create_decompress because that call clears the struct.
  source_.manager.bytes_in_buffer = 0;
  source_.manager.next_input_byte = nullptr;
  jpeg_.src = &source_.manager;
  if (!StartDecoding()) {
    Close();
    return false;
  }
  return true;
}

bool JpegRows::StartDecoding() {
  if (setjmp(errors_.jump)) return false;
  // Must come before jpeg_read_header: libjpeg discards APP1 markers it was not told to save, and
  // NoteResolution would find no EXIF block.
  jpeg_save_markers(&jpeg_, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&jpeg_, TRUE);
  NoteResolution();
  if (const std::string problem = ColourProblem(); !problem.empty()) {
    problem_ = Problem(Reason::kDecoder, problem);
    return false;
  }
  // Colour is delivered as blue, green, red by libjpeg itself; grey stays at one byte a pixel and
  // is widened in DecodeNextRow.
  jpeg_.out_color_space = jpeg_.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_EXT_BGR;
  if (jpeg_has_multiple_scans(&jpeg_)) {
    // Progressive (or multi-scan) files: libjpeg holds every coefficient of
    // the picture, 64 of 2 bytes a block.
    uint64_t bytes = 0;
    for (int c = 0; c < jpeg_.num_components; ++c)
      bytes += uint64_t{jpeg_.comp_info[c].width_in_blocks} * jpeg_.comp_info[c].height_in_blocks * 128;
    // A grey picture of 8192 x 8192 pixels has 1024 x 1024 blocks, which at 128 bytes each are
    // exactly 128 MiB and still accepted.
    if (bytes > kWholeDecodeBudgetBytes) {
      problem_ = Problem(Reason::kDecoder, "progressive JPEG too large to decode whole (" + std::to_string(bytes >> 20) + " MiB, at most " +
                 std::to_string(kWholeDecodeBudgetBytes >> 20) + " MiB)");
      return false;
    }
    jpeg_.mem->max_memory_to_use = static_cast<long>(kWholeDecodeBudgetBytes + (uint64_t{16} << 20));
  }
  jpeg_start_decompress(&jpeg_);
  // The output size and component count are read only after jpeg_start_decompress, which settles
  // them.
  StartPicture(static_cast<int32_t>(jpeg_.output_width), static_cast<int32_t>(jpeg_.output_height));
  decoded_.resize(std::size_t{jpeg_.output_width} * static_cast<std::size_t>(jpeg_.output_components));
  bgrRow_.resize(std::size_t{jpeg_.output_width} * 3);
  return true;
}

std::string JpegRows::ColourProblem() const {
  switch (jpeg_.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
      return std::string();
    case JCS_CMYK:
      return "CMYK JPEG pictures are not measured (only grey and RGB)";
    case JCS_YCCK:
      return "YCCK (CMYK) JPEG pictures are not measured (only grey and RGB)";
    default:
      return "JPEG colour model with " + std::to_string(jpeg_.num_components) +
             " components is not measured (only grey and RGB)";
  }
}

void JpegRows::NoteResolution() {
  // A JFIF density with a physical unit wins, and EXIF is not consulted. 118 per centimetre
  // becomes 118 * 2.54 = 299.72 dots per inch.
  if (jpeg_.saw_JFIF_marker && (jpeg_.density_unit == 1 || jpeg_.density_unit == 2)) {
    const double perInch = jpeg_.density_unit == 2 ? 2.54 : 1.0;
    resolution_.found = true;
    resolution_.xDpi = jpeg_.X_density * perInch;
    resolution_.yDpi = jpeg_.Y_density * perInch;
    resolution_.what = "JFIF density " + std::to_string(jpeg_.X_density) + " x " + std::to_string(jpeg_.Y_density) +
                       (jpeg_.density_unit == 2 ? " per centimetre" : " per inch");
    return;
  }
  resolution_.what = jpeg_.saw_JFIF_marker ? "JFIF density " + std::to_string(jpeg_.X_density) + " x " +
                                                 std::to_string(jpeg_.Y_density) + " without a unit (an aspect ratio)"
                                           : "no JFIF density";
  const std::string jfif = resolution_.what;
  for (jpeg_saved_marker_ptr marker = jpeg_.marker_list; marker != nullptr; marker = marker->next) {
    if (marker->marker != JPEG_APP0 + 1) continue;
    ReadExifResolution(marker->data, marker->data_length, resolution_);
    // A changed text is the sign that the block held a resolution, even one without a usable unit.
    // Other APP1 blocks, such as XMP, leave it alone and the search goes on.
    if (resolution_.what != jfif) break;
  }
  if (resolution_.what == jfif) resolution_.what += " and no EXIF resolution";
}

bool JpegRows::ReadOneRow(uint8_t* into) {
  // Armed anew for each row, since the frame of StartDecoding has returned and a jump into it
  // would be undefined. Only plain pointers live in this frame, so a jump skips no destructor.
  if (setjmp(errors_.jump)) return false;
  JSAMPROW row = into;
  return jpeg_read_scanlines(&jpeg_, &row, 1) == 1;
}

bool JpegRows::DecodeNextRow() {
  if (!created_) return false;
  const bool grey = jpeg_.output_components == 1;
  uint8_t* const into = grey ? decoded_.data() : RowOut(decoded_);
  if (!ReadOneRow(into)) {
    if (!problem_) problem_ = Problem(Reason::kDecoder, "JPEG data cannot be decoded: a row is missing");
    return false;
  }
  if (grey) {
    GreyToBgr(decoded_.data(), width_, RowOut(bgrRow_));
    bgr_ = RowOut(bgrRow_);
  } else {
    bgr_ = into;
  }
  return true;
}

void JpegRows::Close() {
  // Comes first because the thread decoding ahead uses the decompressor and the file that are torn
  // down below.
  StopDecodingAhead();
  if (created_) jpeg_destroy_decompress(&jpeg_);
  created_ = false;
  decoded_ = std::vector<uint8_t>();
  file_.Close();
}

}  // namespace vrn
