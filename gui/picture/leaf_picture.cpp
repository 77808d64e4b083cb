/*
 * Shows one picture, turns mouse gestures on it into selection changes, and gives the analysis a
 * surface to draw on. Mouse events reach SetStartPos, ViewArea and SetEndPos through callbacks on
 * Image1, and SelectionChanged follows each call. While a drag rests outside the viewport, a timer
 * repeats the scroll and the ViewArea call from the last remembered pointer position. LoadPicture
 * replaces only the image, so FitToPicture has to follow it to reset zoom, window size, scroll
 * position and selection. The drawing methods change the displayed image itself and rely on it
 * being Format_RGB32.
 */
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

// A new QImage holds uninitialised pixels, hence the fill. The format is the one LoadPicture
// converts to, so drawing works before a file is loaded.
QImage BlankPicture() {
  QImage blank(kBlankPictureWidth, kBlankPictureHeight, QImage::Format_RGB32);
  blank.fill(Qt::white);
  return blank;
}

// Steps multiply, so one step in and one out cancel, except at a limit: 32 * 1.25 is held at 32,
// and the step back gives 25.6.
constexpr double kZoomStep = 1.25;
constexpr double kMinZoom = 1.0 / 64;
constexpr double kMaxZoom = 32;
constexpr int kDragScrollMs = 30;
constexpr int kDragScrollStep = 40;  // pixels of the view at most per step

// Saturates instead of wrapping: 40000 becomes 32767, where a bare cast would give -25536 and
// throw the band to the opposite side.
int16_t ClampToInt16(int value) { return static_cast<int16_t>(std::clamp(value, -32768, 32767)); }

QRgb ToRgb(Color c) { return qRgb(RedOf(c), GreenOf(c), BlueOf(c)); }

// Outer size of the picture window for a picture of width x height.
QSize PictureWindowSize(int width, int height) {
  // The two sides are capped independently: 300 x 200 gives 310 x 230, and 1000 x 200 gives 640 x
  // 230.
  return QSize(width >= kMaxWindowWidth ? kMaxWindowWidth : width + kFrameWidth,
               height >= kMaxWindowHeight ? kMaxWindowHeight : height + kCaptionHeight);
}

}  // namespace

// LeafAnalysis receives this object as both canvas and notifier. Those bases stand before it in
// the class's base list, so they are already constructed here.
TLeafPicture::TLeafPicture(Platform& platform, QWidget* parent)
    : MdiChild(parent),
      LeafAnalysis(static_cast<Canvas&>(*this), static_cast<Notifier&>(*this)),
      platform_(platform) {
  setObjectName(QStringLiteral("LeafPicture"));
  auto* client = new QWidget;
  setupUi(client);
  setWidget(client);
  setWindowTitle(QStringLiteral("LeafPicture"));
  // InitSetting, called last, measures Image1, so the blank picture must be in place first.
  Image1->SetPicture(BlankPicture());
  resize(219, 201);
  dragScroll_.setInterval(kDragScrollMs);
  connect(&dragScroll_, &QTimer::timeout, this, &TLeafPicture::ScrollDragOn);
  BindMouse();
  InitSetting();
}

TLeafPicture::~TLeafPicture() = default;

void TLeafPicture::InitSetting() {
  SelLeft = 0;
  SelTop = 0;
  // The corners are inclusive, so a width of 200 gives SelRight 199.
  SelRight = ToInt16(int64_t{Image1->width()} - 1);
  SelBottom = ToInt16(int64_t{Image1->height()} - 1);
  Channel = kChannelBlue;
  Method = kMethodIntermean;
  ScanDpi = 100.0;
}

void TLeafPicture::BindMouse() {
  Image1->onMouseDown = [this](int x, int y) {
    // RunGuarded swallows a failure after showing it, so the signal below goes out even then; the
    // corners may have changed before the error.
    RunGuarded(platform_, this, [&] { SetStartPos(static_cast<int16_t>(x), static_cast<int16_t>(y)); });
    emit SelectionChanged();
  };
  Image1->onMouseMove = [this](int x, int y) {
    // Sent before the Dragging test, so listeners also follow a pointer that merely hovers.
    emit PointerMoved(x, y);
    if (!Dragging) return;
    RunGuarded(platform_, this, [&] { ViewArea(static_cast<int16_t>(x), static_cast<int16_t>(y)); });
    emit SelectionChanged();
    // A drag beyond the view's edge scrolls on while it rests there.
    dragAt_ = Image1->mapTo(PictureScroller->viewport(), Image1->ToControl(QRect(x, y, 1, 1)).topLeft());
    // A running timer is not started again, because each restart would postpone its next tick and
    // steady movement could hold the scrolling off. It reads the updated dragAt_ anyway.
    if (!PictureScroller->viewport()->rect().contains(dragAt_) && !dragScroll_.isActive()) dragScroll_.start();
  };
  // The scroll timer is not stopped here; ScrollDragOn stops it at the first tick that finds
  // Dragging false.
  Image1->onMouseUp = [this](int, int) {
    RunGuarded(platform_, this, [&] { SetEndPos(); });
    emit SelectionChanged();
  };
  Image1->onMouseLeave = [this] { emit PointerLeft(); };
}

namespace {
[[noreturn]] void RefuseToLoad(const QString& path, const QString& reason) {
  // Encoded as local 8-bit because RunGuarded decodes a std::exception that way. The two-argument
  // arg() substitutes in one pass, so a "%2" inside the path stays as it is.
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
  // The buffer reads from `bytes` without owning it, so `bytes` must outlive the reader.
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer);
  QImage picture = reader.read();
  if (picture.isNull()) RefuseToLoad(path, reader.errorString());
  // FillSpan and InvertRectangle treat a row as QRgb values; with an 8-bit image they would write
  // past the row's end.
  if (picture.format() != QImage::Format_RGB32) picture = picture.convertToFormat(QImage::Format_RGB32);
  Image1->SetPicture(std::move(picture));
}

void TLeafPicture::FitToPicture() {
  const int w = Image1->Picture().width();
  const int h = Image1->Picture().height();
  Image1->SetZoom(1);
  resize(PictureWindowSize(w, h));
  // A new picture shows from its top-left corner, wherever the last one was scrolled.
  PictureScroller->horizontalScrollBar()->setValue(0);
  PictureScroller->verticalScrollBar()->setValue(0);
  SelectWholePicture(w, h);
  emit SelectionChanged();
}

// ---- View ----

void TLeafPicture::SetZoom(double zoom) {
  // The picture point at the view's centre stays there.
  QScrollBar* h = PictureScroller->horizontalScrollBar();
  QScrollBar* v = PictureScroller->verticalScrollBar();
  const QSize view = PictureScroller->viewport()->size();
  const double old = Image1->Zoom();
  // For example, scroll 100 in a view 200 wide at zoom 1 puts the centre at 200; at zoom 2 the new
  // scroll is 400 - 100 = 300. The zoom is applied before setValue, which limits values to the
  // bar's current range.
  const QPointF centre((h->value() + view.width() / 2.0) / old, (v->value() + view.height() / 2.0) / old);
  Image1->SetZoom(std::clamp(zoom, kMinZoom, kMaxZoom));
  h->setValue(static_cast<int>(centre.x() * Image1->Zoom() - view.width() / 2.0));
  v->setValue(static_cast<int>(centre.y() * Image1->Zoom() - view.height() / 2.0));
}

void TLeafPicture::FitToWindow() {
  // This is the viewport size without scroll bars, so bars showing now do not make the fit
  // smaller.
  const QSize view = PictureScroller->maximumViewportSize();
  const QSize picture = Image1->Picture().size();
  SetZoom(std::min(static_cast<double>(view.width()) / picture.width(),
                   static_cast<double>(view.height()) / picture.height()));
}

void TLeafPicture::ZoomIn() { SetZoom(Image1->Zoom() * kZoomStep); }
void TLeafPicture::ZoomOut() { SetZoom(Image1->Zoom() / kZoomStep); }

void TLeafPicture::ScrollDragOn() {
  const QRect view = PictureScroller->viewport()->rect();
  // Signed distance beyond the edge, 0 inside. In a view 300 wide right() is 299, so a pointer at
  // 310 gives 11.
  const int dx = dragAt_.x() < view.left() ? dragAt_.x() - view.left()
                 : dragAt_.x() > view.right() ? dragAt_.x() - view.right() : 0;
  const int dy = dragAt_.y() < view.top() ? dragAt_.y() - view.top()
                 : dragAt_.y() > view.bottom() ? dragAt_.y() - view.bottom() : 0;
  if (!Dragging || (dx == 0 && dy == 0)) {
    dragScroll_.stop();
    return;
  }
  // Faster the farther beyond the edge the pointer rests.
  QScrollBar* h = PictureScroller->horizontalScrollBar();
  QScrollBar* v = PictureScroller->verticalScrollBar();
  h->setValue(h->value() + std::clamp(dx, -kDragScrollStep, kDragScrollStep));
  v->setValue(v->value() + std::clamp(dy, -kDragScrollStep, kDragScrollStep));
  // Mapped only after scrolling, since the same viewport point now lies over a different picture
  // point.
  const QPoint at = Image1->ToPicture(Image1->mapFrom(PictureScroller->viewport(), dragAt_));
  emit PointerMoved(at.x(), at.y());
  RunGuarded(platform_, this, [&] { ViewArea(ClampToInt16(at.x()), ClampToInt16(at.y())); });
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
  // Both ends are inclusive: in a picture 100 wide, -5..120 becomes 0..99, and the fill ends at
  // lastX + 1.
  firstX = std::max(firstX, 0);
  lastX = std::min(lastX, picture.width() - 1);
  if (firstX > lastX) return;
  auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
  std::fill(row + firstX, row + lastX + 1, ToRgb(color));
  Image1->update();
}

// Inverting the same rectangle twice restores the RGB values, since 255 - (255 - v) = v, so a
// second identical call removes a drawn band.
void TLeafPicture::InvertRectangle(int x1, int y1, int x2, int y2) {
  QImage& picture = Image1->Picture();
  const auto covered = RectangleCoverage(x1, y1, x2, y2, picture.width(), picture.height());
  if (!covered) return;
  for (int y = covered->top; y <= covered->bottom; ++y) {
    auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
    for (int x = covered->left; x <= covered->right; ++x)
      row[x] = qRgb(255 - qRed(row[x]), 255 - qGreen(row[x]), 255 - qBlue(row[x]));
  }
  Image1->UpdatePicture(QRect(QPoint(covered->left, covered->top), QPoint(covered->right, covered->bottom)));
}

void TLeafPicture::ShowMessage(const std::string& text) {
  ShowSimpleMessage(platform_, this, QString::fromStdString(text));
}

}  // namespace vrn
