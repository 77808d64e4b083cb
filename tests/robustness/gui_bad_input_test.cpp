// The program's windows under bad input: files the picture window cannot load,
// files it loads but the engine refuses, and a history saved where it cannot
// be written. Each time the box says what went wrong, the command stops, and
// the next good measurement comes out right.

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/gui/program_fixture.h"

namespace vrn::test {
namespace {

// 10 x 8 pixels, columns 0..5 leaf: Get Area measures 48 leaf and 32 paper pixels.
constexpr Rgb kLeaf{30, 90, 20};
constexpr Rgb kPaper{240, 240, 235};

TestPicture Good() {
  TestPicture picture(10, 8, kPaper);
  picture.Fill(0, 0, 5, 7, kLeaf);
  return picture;
}

// An 8-bit bitmap with a grey palette, as an image program writes it: the
// picture window shows it, the engine refuses it.
std::vector<uint8_t> EightBitBitmap(int width, int height) {
  constexpr uint32_t kPaletteBytes = 256 * kPaletteEntryBytes;
  BitmapHeaders headers = UncompressedHeaders(width, height, 8, 0, kPaletteBytes);
  headers.info.biClrUsed = 256;
  const uint32_t offset = headers.file.bfOffBits;
  std::vector<uint8_t> out(headers.file.bfSize, 0);
  const BitmapHeaderBytes header = EncodeBitmapHeaders(headers);
  std::copy(header.begin(), header.end(), out.begin());
  for (int i = 0; i < 256; ++i) {
    uint8_t* entry = out.data() + header.size() + kPaletteEntryBytes * i;
    entry[0] = entry[1] = entry[2] = static_cast<uint8_t>(i);
  }
  for (std::size_t i = offset; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 7);
  return out;
}

// A 24-bit bitmap without "BM", with biSize 0, no planes and an RLE flag.
std::vector<uint8_t> LooseHeaders(std::vector<uint8_t> bitmap) {
  bitmap[0] = bitmap[1] = 0;
  PutLe(bitmap, 14, 0, 4);
  PutLe(bitmap, 26, 0, 2);
  PutLe(bitmap, 30, 1, 4);
  return bitmap;
}

class GuiBadInput : public ProgramTest {
 protected:
  // Get Area on the good picture, whole: the report's counts, one history row
  // more, and the closing message.
  void ExpectGoodMeasurement(const std::string& path) {
    SCOPED_TRACE("the next good measurement");
    const int row = form3->HistoryRow;
    platform.shown.clear();
    Open(path);
    ASSERT_TRUE(platform.shown.empty());
    form1->smGetArea->trigger();
    ASSERT_EQ(platform.Messages(), std::vector<QString>{"Segmentation finished !"});
    EXPECT_TRUE(platform.Errors().empty());
    EXPECT_EQ(picture->LeafCount, 48);
    EXPECT_EQ(picture->NonLeafCount, 32);
    EXPECT_EQ(form3->Label2->text(), "48 pixels");
    EXPECT_EQ(form3->Label4->text(), "32 pixels");
    EXPECT_EQ(form3->HistoryRow, row + 1);
    EXPECT_EQ(History(1, row), " 100");
    EXPECT_EQ(History(2, row), "3.10 ");  // 48 pixels of 0.064516 mm^2
    EXPECT_EQ(Shown(0, 0), kLeaf);
    EXPECT_EQ(Shown(9, 7), (Rgb{255, 255, 255}));
  }
};

TEST_F(GuiBadInput, FilesThePictureWindowCannotLoad) {
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const std::vector<uint8_t> good = EncodeBitmap(Good());
  const std::vector<Row> rows = {
      {"garbage.bmp", {'B', 'M', 1, 2, 3}},
      {"empty.bmp", {}},
      {"text.bmp", {'l', 'e', 'a', 'f', '\n'}},
      {"headers-only.bmp", std::vector<uint8_t>(good.begin(), good.begin() + 54)},
      // The engine would measure this one (it reads only the bit count, the
      // width and the height); the picture window cannot show it.
      {"no-signature.bmp", LooseHeaders(good)},
  };
  const std::string goodPath = Bitmap("good.bmp", Good());
  ExpectGoodMeasurement(goodPath);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string bad = dir.File(row.name);
    WriteBytes(bad, row.bytes);
    const int historyRow = form3->HistoryRow;

    platform.shown.clear();
    Open(bad);
    ASSERT_EQ(platform.Errors().size(), 1u);
    EXPECT_EQ(platform.shown[0].caption, "VRN");
    EXPECT_TRUE(platform.Errors()[0].contains(QString::fromStdString(bad))) << platform.Errors()[0].toStdString();
    // The file name, the picture and its selection stay those of the picture
    // shown, so the commands measure what the user sees.
    EXPECT_EQ(form1->FileName, QString::fromStdString(goodPath));
    EXPECT_EQ(picture->windowTitle(), "GOOD.BMP");
    platform.shown.clear();
    form1->smGetArea->trigger();
    EXPECT_EQ(platform.Messages(), std::vector<QString>{"Segmentation finished !"});
    EXPECT_EQ(form3->HistoryRow, historyRow + 1);
    EXPECT_EQ(History(0, historyRow), QString("%1:GOOD.BMP").arg(historyRow));

    form1->smViewOriginal->trigger();
    EXPECT_EQ(platform.Errors().size(), 0u);
    EXPECT_EQ(Shown(0, 0), kLeaf);

    ExpectGoodMeasurement(goodPath);
  }
}

TEST_F(GuiBadInput, FilesThePictureWindowLoadsButTheEngineRefuses) {
  const std::string goodPath = Bitmap("good.bmp", Good());
  const std::string eightBit = dir.File("grey.bmp");
  WriteBytes(eightBit, EightBitBitmap(10, 8));
  // A PNG picture named as a bitmap: the picture window reads it by its
  // content, the engine's header test refuses it.
  const std::string png = dir.File("really-a-png.bmp");
  QImage pngPicture(10, 8, QImage::Format_RGB32);
  pngPicture.fill(QColor(30, 90, 20));
  ASSERT_TRUE(pngPicture.save(QString::fromStdString(png), "PNG"));
  for (const std::string& path : {eightBit, png}) {
    SCOPED_TRACE(path);
    platform.shown.clear();
    Open(path);
    ASSERT_TRUE(platform.shown.empty());
    EXPECT_EQ(picture->Image1->Picture().size(), QSize(10, 8));
    for (QAction* command : {form1->smGetArea, form1->smFindEdge, form1->TotalArea}) {
      SCOPED_TRACE(command->text().toStdString());
      platform.shown.clear();
      const int historyRow = form3->HistoryRow;
      command->trigger();
      EXPECT_EQ(platform.Messages(), std::vector<QString>{"Tis file is not 24-bit Bitmap file"});
      EXPECT_TRUE(platform.Errors().empty());
      EXPECT_EQ(form3->HistoryRow, historyRow);
    }
    ExpectGoodMeasurement(goodPath);
  }
}

class GuiBadSave : public GuiBadInput {
 protected:
  void SetUp() override {
    GuiBadInput::SetUp();
    goodPath = Bitmap("good.bmp", Good());
    ExpectGoodMeasurement(goodPath);
  }
  void Save(const std::string& path) {
    platform.shown.clear();
    platform.saveAnswers.push_back(QString::fromStdString(path));
    form3->SaveButton->click();
  }
  // The error box with `message`, then a good save and a good measurement.
  void ExpectRefusedThenTheProgramGoesOn(const std::string& message) {
    ASSERT_EQ(platform.Errors(), std::vector<QString>{QString::fromStdString(message)});
    EXPECT_EQ(platform.shown[0].caption, "VRN");
    EXPECT_EQ(form3->HistoryRow, 2);
    const std::string saved = dir.File("saved.txt");
    Save(saved);
    EXPECT_TRUE(platform.shown.empty());
    const std::vector<uint8_t> text = ReadBytes(saved);
    const std::string lines(text.begin(), text.end());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
    EXPECT_NE(lines.find("1:GOOD.BMP, 100,3.10 ,Blue"), std::string::npos) << lines;
    ExpectGoodMeasurement(goodPath);
  }
  std::string goodPath;
};

TEST_F(GuiBadSave, IntoAFolderThatDoesNotExist) {
  Save(dir.File("no-such-folder/history.txt"));
  ExpectRefusedThenTheProgramGoesOn("I/O error: No such file or directory");
}

TEST_F(GuiBadSave, OntoAFolder) {
  Save(dir.Path().string());
  ExpectRefusedThenTheProgramGoesOn("I/O error: Is a directory");
}

TEST_F(GuiBadSave, OntoAReadOnlyFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes read-only files; the two tests above cover root";
  const std::string locked = dir.File("locked.txt");
  WriteBytes(locked, {'o', 'l', 'd'});
  ::chmod(locked.c_str(), 0444);
  Save(locked);
  ExpectRefusedThenTheProgramGoesOn("I/O error: Permission denied");
  EXPECT_EQ(ReadBytes(locked), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

TEST_F(GuiBadSave, OntoAFifoOrADevice) {
  // A FIFO would hold the save until a reader came; a device would swallow it.
  const std::string fifo = dir.File("history.txt");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Save(fifo);
  ASSERT_EQ(platform.Errors(), std::vector<QString>{"I/O error: Not a regular file"});
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  const std::string device = dir.File("null.txt");
  std::filesystem::create_symlink("/dev/null", device);
  Save(device);
  ExpectRefusedThenTheProgramGoesOn("I/O error: Not a regular file");
}

// The names in the test's folder.
std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(GuiBadSave, OntoAFullDiskKeepsTheEarlierFile) {
  const std::string earlier = dir.File("history.txt");
  const std::vector<uint8_t> earlierBytes(3100, 'x');
  WriteBytes(earlier, earlierBytes);
  const std::string fresh = dir.File("new.txt");
  // A file size limit stands in for a full disk: writes past 100 bytes fail.
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = before;
  small.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Save(earlier);
  const std::vector<QString> earlierErrors = platform.Errors();
  Save(fresh);
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_EQ(earlierErrors, std::vector<QString>{"I/O error: File too large"});
  EXPECT_EQ(ReadBytes(earlier), earlierBytes);
  EXPECT_FALSE(std::filesystem::exists(fresh));
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"good.bmp", "history.txt"}));
  ExpectRefusedThenTheProgramGoesOn("I/O error: File too large");
}

TEST_F(GuiBadSave, ReplacesTheFileALinkNamesWithItsPermissions) {
  const std::string shared = dir.File("shared.txt");
  WriteBytes(shared, {'o', 'l', 'd'});
  ::chmod(shared.c_str(), 0640);
  const std::string link = dir.File("link.txt");
  std::filesystem::create_symlink(shared, link);
  Save(link);
  EXPECT_TRUE(platform.shown.empty());
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::status(shared).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
  EXPECT_EQ(ReadBytes(shared).size(), ReadBytes(dir.File("link.txt")).size());
  EXPECT_GT(ReadBytes(shared).size(), 3u);
}

}  // namespace
}  // namespace vrn::test
