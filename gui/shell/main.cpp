// VRN: leaf area measurement on scanned bitmaps.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "engine/base/mapped_window.h"
#include "gui/shell/form1.h"
#include "gui/platform/platform.h"

namespace {

constexpr char kUsage[] =
    "Usage: vrn [FILE | FOLDER | FILE FILE...]\n"
    "Measures the leaf area of scanned leaves in a window.\n"
    "  vrn FILE           opens the bitmap FILE in the picture window, a file of\n"
    "                     another kind in the scans window\n"
    "  vrn FOLDER         measures the folder's scans in the scans window\n"
    "  vrn FILE FILE...   measures the files in the scans window\n"
    "  --help             shows this text\n"
    "  --version          shows the version\n"
    "vrn-measure measures the same without a window.\n";

}  // namespace

int main(int argc, char* argv[]) {
  // Answered before any window or display is needed.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("vrn %s\n", VRN_VERSION);
    return 0;
  }
  // The scans window reads bitmaps in place through mapped windows, as
  // vrn-measure does; a file cut while mapped fails its measurement.
  vrn::AllowMappedReads();
  QApplication application(argc, argv);
  vrn::QtPlatform platform;
  const auto form1 = vrn::CreateWindows(platform);
  // `vrn FILE` opens FILE once the windows are up, as File > Open would.
  QTimer::singleShot(0, form1.get(), [&] { form1->OpenAtStartUp(QApplication::arguments()); });
  return QApplication::exec();
}
