#pragma once
// JPEG pictures through libjpeg's scanline interface with its default
// decompression settings; progressive (and other multi-scan) ones are
// buffered whole by libjpeg, within the whole-decode budget.

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "engine/base/file_reader.h"
#include "engine/formats/picture_rows.h"

namespace vrn {

class JpegRows final : public PictureRows {
 public:
  JpegRows();
  ~JpegRows() override;
  JpegRows(const JpegRows&) = delete;
  JpegRows& operator=(const JpegRows&) = delete;

  bool Open(const std::string& path) override;
  void Close() override;

 private:
  // libjpeg's error manager, with the place its errors jump back to.
  struct ErrorJump {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    JpegRows* self;
  };
  // The file as libjpeg's data source.
  struct FileSource {
    jpeg_source_mgr manager;
    JpegRows* self;
  };

  bool DecodeNextRow() override;
  bool StartDecoding();
  bool ReadOneRow(uint8_t* into);
  void NoteResolution();
  std::string ColourProblem() const;

  static void OnError(j_common_ptr info);
  static void OnMessage(j_common_ptr info);
  static void OnWarning(j_common_ptr info, int level);
  static void InitSource(j_decompress_ptr info);
  static boolean FillInput(j_decompress_ptr info);
  static void SkipInput(j_decompress_ptr info, long count);
  static void TermSource(j_decompress_ptr info);

  FileReader file_;
  jpeg_decompress_struct jpeg_{};
  ErrorJump errors_{};
  FileSource source_{};
  bool created_ = false;
  std::vector<uint8_t> input_;   // the data source's buffer
  std::vector<uint8_t> decoded_; // one decoded row
  std::vector<uint8_t> bgrRow_;  // a grey row as blue, green, red
};

}  // namespace vrn
