#pragma once
// The program's windows created as the program creates them, with scripted
// dialogs, and helpers that act as the user would: menu items, mouse drags on
// the picture, typing into the resolution box, buttons.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "gui/dialog/form3.h"
#include "gui/picture/leaf_picture.h"
#include "gui/shell/form1.h"
#include "tests/support/scripted_platform.h"
#include "tests/support/bitmap_fixture.h"

namespace vrn::test {

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form1 = CreateWindows(platform);
    form3 = form1->Form3;
    picture = form1->LeafPicture;
  }
  void TearDown() override { form1.reset(); }

  // Open through the menu, the open dialog answering `path`.
  void Open(const std::string& path) {
    platform.openAnswers.push_back(QString::fromStdString(path));
    form1->smOpen->trigger();
  }
  std::string Bitmap(const std::string& name, const TestPicture& p, const BitmapOptions& o = {}) {
    return WriteBitmap(dir.Path() / name, p, o).string();
  }

  // Mouse events on the picture, in picture coordinates.
  void Mouse(QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons buttons) {
    const QPointF at(x + 0.5, y + 0.5);
    QMouseEvent event(type, at, picture->Image1->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(picture->Image1, &event);
  }
  void Press(int x, int y) { Mouse(QEvent::MouseButtonPress, x, y, Qt::LeftButton, Qt::LeftButton); }
  void MoveTo(int x, int y) { Mouse(QEvent::MouseMove, x, y, Qt::NoButton, Qt::LeftButton); }
  void Release(int x, int y) { Mouse(QEvent::MouseButtonRelease, x, y, Qt::LeftButton, Qt::NoButton); }
  void Drag(int x0, int y0, int x1, int y1) {
    Press(x0, y0);
    MoveTo((x0 + x1) / 2, (y0 + y1) / 2);
    MoveTo(x1, y1);
    Release(x1, y1);
  }

  Rgb Shown(int x, int y) const {
    const QRgb p = picture->Image1->Picture().pixel(x, y);
    return {static_cast<uint8_t>(qRed(p)), static_cast<uint8_t>(qGreen(p)), static_cast<uint8_t>(qBlue(p))};
  }

  // Replaces the resolution box's text as typing would: cleared, then one
  // character at a time.
  void Type(const QString& text) {
    form3->Edit1->clear();
    for (const QChar c : text) form3->Edit1->insert(QString(c));
  }

  QString History(int column, int row) const { return form3->StringGrid2->Cell(column, row); }
  std::vector<QString> HistoryRowCells(int row) const {
    std::vector<QString> cells;
    for (int c = 0; c < 10; ++c) cells.push_back(History(c, row));
    return cells;
  }

  ScriptedPlatform platform;
  TempDir dir;
  std::unique_ptr<TForm1> form1;
  TForm3* form3 = nullptr;
  TLeafPicture* picture = nullptr;
};

inline Rgb Inverse(Rgb p) {
  return {static_cast<uint8_t>(255 - p.r), static_cast<uint8_t>(255 - p.g), static_cast<uint8_t>(255 - p.b)};
}

inline void PrintTo(const Rgb& p, std::ostream* os) { *os << "(" << int(p.r) << "," << int(p.g) << "," << int(p.b) << ")"; }

}  // namespace vrn::test

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE
