// VRN: leaf area measurement on scanned bitmaps.
#include <QApplication>
#include <QTimer>

#include "gui/shell/form1.h"
#include "gui/platform/platform.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  vrn::QtPlatform platform;
  const auto form1 = vrn::CreateWindows(platform);
  // `vrn FILE` opens FILE once the windows are up, as File > Open would.
  QTimer::singleShot(0, form1.get(), [&] { form1->OpenAtStartUp(QApplication::arguments()); });
  return QApplication::exec();
}
