// VRN: leaf area measurement on scanned bitmaps.
#include <QApplication>

#include "gui/shell/form1.h"
#include "gui/platform/platform.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  vrn::QtPlatform platform;
  const auto form1 = vrn::CreateWindows(platform);
  return QApplication::exec();
}
