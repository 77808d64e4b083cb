#include "gui/picture/leaf_picture.h"

#include <QBuffer>
#include <QImageReader>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>

#include "engine/base/errors.h"
#include "gui/platform/files.h"
#include "gui/platform/platform.h"

namespace vrn {

namespace {

constexpr int kMaxWindowWidth = 640;
constexpr int kMaxWindowHeight = 480;
constexpr int kFrameWidth = 10;     // allowance for the frame
constexpr int kCaptionHeight = 30;  // allowance for caption and frame

QImage BlankPicture() {
  QImage blank(kBlankPictureWidth, kBlankPictureHeight, QImage::Format_RGB32);
  blank.fill(Qt::white);
  return blank;
}

QRgb ToRgb(Color c) { return qRgb(RedOf(c), GreenOf(c), BlueOf(c)); }

// Outer size of the picture window for a picture of width x height.
QSize PictureWindowSize(int width, int height) {
  return QSize(width >= kMaxWindowWidth ? kMaxWindowWidth : width + kFrameWidth,
               height >= kMaxWindowHeight ? kMaxWindowHeight : height + kCaptionHeight);
}

}  // namespace

TLeafPicture::TLeafPicture(Platform& platform, QWidget* parent)
    : MdiChild(parent),
      LeafAnalysis(static_cast<Canvas&>(*this), static_cast<Notifier&>(*this)),
      platform_(platform) {
  setObjectName(QStringLiteral("LeafPicture"));
  auto* client = new QWidget;
  setupUi(client);
  setWidget(client);
  setWindowTitle(QStringLiteral("LeafPicture"));
  Image1->SetPicture(BlankPicture());
  resize(219, 201);
  BindMouse();
  InitSetting();
}

TLeafPicture::~TLeafPicture() = default;

void TLeafPicture::InitSetting() {
  SelLeft = 0;
  SelTop = 0;
  SelRight = ToInt16(int64_t{Image1->width()} - 1);
  SelBottom = ToInt16(int64_t{Image1->height()} - 1);
  Channel = kChannelBlue;
  Method = kMethodIntermean;
  ScanDpi = 100.0;
}

void TLeafPicture::BindMouse() {
  Image1->onMouseDown = [this](int x, int y) {
    RunGuarded(platform_, this, [&] { SetStartPos(static_cast<int16_t>(x), static_cast<int16_t>(y)); });
    emit SelectionChanged();
  };
  Image1->onMouseMove = [this](int x, int y) {
    emit PointerMoved(x, y);
    if (!Dragging) return;
    RunGuarded(platform_, this, [&] { ViewArea(static_cast<int16_t>(x), static_cast<int16_t>(y)); });
    emit SelectionChanged();
  };
  Image1->onMouseUp = [this](int, int) {
    RunGuarded(platform_, this, [&] { SetEndPos(); });
    emit SelectionChanged();
  };
  Image1->onMouseLeave = [this] { emit PointerLeft(); };
}

namespace {
[[noreturn]] void RefuseToLoad(const QString& path, const QString& reason) {
  throw PictureLoadError(QStringLiteral("Cannot load the picture %1: %2").arg(path, reason).toLocal8Bit().toStdString());
}
}  // namespace

void TLeafPicture::LoadPicture(const QString& path) {
  // Read by the program itself, so that only a regular file is read and the
  // reader never waits on a FIFO or a device.
  QByteArray bytes;
  try {
    bytes = ReadRegularFile(path);
  } catch (const RunTimeError& error) {
    RefuseToLoad(path, QString::fromLocal8Bit(error.what()));
  }
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer);
  QImage picture = reader.read();
  if (picture.isNull()) RefuseToLoad(path, reader.errorString());
  if (picture.format() != QImage::Format_RGB32) picture = picture.convertToFormat(QImage::Format_RGB32);
  Image1->SetPicture(std::move(picture));
}

void TLeafPicture::FitToPicture() {
  const int w = Image1->Picture().width();
  const int h = Image1->Picture().height();
  resize(PictureWindowSize(w, h));
  // A new picture shows from its top-left corner, wherever the last one was scrolled.
  PictureScroller->horizontalScrollBar()->setValue(0);
  PictureScroller->verticalScrollBar()->setValue(0);
  SelectWholePicture(w, h);
  emit SelectionChanged();
}

void TLeafPicture::SetPixel(int x, int y, Color color) {
  QImage& picture = Image1->Picture();
  if (!picture.valid(x, y)) return;
  picture.setPixel(x, y, ToRgb(color));
  // One repaint of the whole view after the pass: a dirty region made of every
  // marked pixel would cost more than the painting itself.
  Image1->update();
}

void TLeafPicture::FillSpan(int y, int firstX, int lastX, Color color) {
  QImage& picture = Image1->Picture();
  if (y < 0 || y >= picture.height()) return;
  firstX = std::max(firstX, 0);
  lastX = std::min(lastX, picture.width() - 1);
  if (firstX > lastX) return;
  auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
  std::fill(row + firstX, row + lastX + 1, ToRgb(color));
  Image1->update();
}

void TLeafPicture::InvertRectangle(int x1, int y1, int x2, int y2) {
  QImage& picture = Image1->Picture();
  const auto covered = RectangleCoverage(x1, y1, x2, y2, picture.width(), picture.height());
  if (!covered) return;
  for (int y = covered->top; y <= covered->bottom; ++y) {
    auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
    for (int x = covered->left; x <= covered->right; ++x)
      row[x] = qRgb(255 - qRed(row[x]), 255 - qGreen(row[x]), 255 - qBlue(row[x]));
  }
  Image1->update(covered->left, covered->top, covered->right - covered->left + 1,
                 covered->bottom - covered->top + 1);
}

void TLeafPicture::ShowMessage(const std::string& text) {
  ShowSimpleMessage(platform_, this, QString::fromStdString(text));
}

}  // namespace vrn
