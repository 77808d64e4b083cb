/*
 * Paints a reduced picture at a zoom with its overlays, and turns mouse input into signals for a
 * click, a dragged region and a zoom request. Regions, outlines, leaves and drag points are held
 * in picture coordinates and converted through the zoom when drawn, so a zoom change leaves them
 * valid. The setters store their value and ask for a repaint. The chosen label positions do depend
 * on the zoom: they are cached, dropped with a new picture, zoom or label set, and worked out
 * again by the next paint that needs them.
 */
#include "gui/scans/preview_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "engine/leaves/leaf_mask.h"

namespace vrn {

PreviewView::PreviewView(QWidget* parent) : QWidget(parent) { setMouseTracking(false); }

void PreviewView::Show(PreviewPicture preview) {
  preview_ = std::move(preview);
  // The region, labels and reference are not touched here; they stay until their own setters
  // change them.
  outline_ = QPainterPath();
  placedLabels_.reset();
  resize(sizeHint());
  update();
}

void PreviewView::SetZoom(double zoom) {
  // The lower bound keeps the zoom above zero, which ToPicture divides by.
  zoom_ = std::clamp(zoom, 1.0 / 256, 32.0);
  placedLabels_.reset();
  resize(sizeHint());
  update();
}

void PreviewView::FitTo(QSize room) {
  // With no picture yet the ratios below would divide by zero.
  if (preview_.pictureWidth <= 0 || preview_.pictureHeight <= 0) return;
  // The smaller ratio lets both sides fit: a 4000 x 2000 picture in 800 x 600 gives 0.2 and 0.3,
  // so 0.2.
  SetZoom(std::min(static_cast<double>(room.width()) / preview_.pictureWidth,
                   static_cast<double>(room.height()) / preview_.pictureHeight));
}

QSize PreviewView::sizeHint() const {
  // Rounded up so that a partly covered last pixel stays inside the widget: 1001 at 0.5 gives 501.
  return {static_cast<int>(std::ceil(preview_.pictureWidth * zoom_)),
          static_cast<int>(std::ceil(preview_.pictureHeight * zoom_))};
}

QPoint PreviewView::ToPicture(QPointF at) const {
  // Floor, not a plain cast, because a drag can leave the view: -1 at zoom 4 is picture column -1,
  // where truncation would give 0.
  return {static_cast<int>(std::floor(at.x() / zoom_)), static_cast<int>(std::floor(at.y() / zoom_))};
}

QPointF PreviewView::ToView(QPoint picture) const { return {picture.x() * zoom_, picture.y() * zoom_}; }

QRectF PreviewView::ViewRect(const QRect& r) const {
  // QRect's bottom right is the last pixel inside, so one is added to reach the far edge: columns
  // 10 to 19 at zoom 2 span 20 to 40.
  return {ToView(r.topLeft()), ToView(r.bottomRight() + QPoint(1, 1))};
}

void PreviewView::Outline(const QRegion& picturePart) {
  outline_ = QPainterPath();
  outline_.addRegion(picturePart);
  outline_ = outline_.simplified();  // the part's edges only, not each rectangle's
  update();
}

void PreviewView::ShowRegion(std::optional<QRect> pictureRect) {
  region_ = pictureRect;
  update();
}

void PreviewView::ShowLabels(std::shared_ptr<const std::vector<LeafShape>> leaves) {
  // A null pointer hides the numbers. The cached placement holds indices into this vector, so the
  // two must change together.
  labels_ = std::move(leaves);
  placedLabels_.reset();
  update();
}

void PreviewView::ShowReference(const std::optional<LeafShape>& reference) {
  reference_ = reference;
  update();
}

namespace {

// A number's box on the view.
QRectF LabelBox(const LeafShape& leaf, int number, double zoom, double digitWidth, double height) {
  int digits = 1;
  for (int rest = number; rest >= 10; rest /= 10) ++digits;
  const double width = digits * digitWidth + 4;
  return {leaf.centroidX * zoom - width / 2, leaf.centroidY * zoom - height / 2, width, height};
}

}  // namespace

// Returns the indices of the leaves whose numbers fit, in ascending order. Earlier leaves win, as
// each number claims its cells before the next is tried.
std::vector<int> PlaceLabels(const std::vector<LeafShape>& leaves, double zoom, QSize size, double digitWidth,
                             double height) {
  // The view in square cells a number's height wide; a number takes the
  // cells its box touches, and is placed only where they are all free.
  const int columns = static_cast<int>(std::ceil(size.width() / height));
  const int rows = static_cast<int>(std::ceil(size.height() / height));
  std::vector<bool> taken(static_cast<std::size_t>(std::max(columns, 0)) * std::max(rows, 0));
  std::vector<int> placed;
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    const QRectF box = LabelBox(leaves[i], static_cast<int>(i) + 1, zoom, digitWidth, height);
    // Besides dropping clipped numbers, this keeps the cell indices below from going negative.
    if (box.left() < 0 || box.top() < 0 || box.right() > size.width() || box.bottom() > size.height()) continue;
    const int left = static_cast<int>(box.left() / height);
    // A box ending exactly on the view's edge would index one column too many: width 100 and
    // height 20 make 5 columns, and 100 / 20 is 5, held to 4.
    const int right = std::min(static_cast<int>(box.right() / height), columns - 1);
    const int top = static_cast<int>(box.top() / height);
    const int bottom = std::min(static_cast<int>(box.bottom() / height), rows - 1);
    // All cells are tested before one is taken, so a rejected number blocks nothing.
    bool free = true;
    for (int y = top; free && y <= bottom; ++y)
      for (int x = left; free && x <= right; ++x) free = !taken[static_cast<std::size_t>(y) * columns + x];
    if (!free) continue;
    for (int y = top; y <= bottom; ++y)
      for (int x = left; x <= right; ++x) taken[static_cast<std::size_t>(y) * columns + x] = true;
    placed.push_back(static_cast<int>(i));
  }
  return placed;
}

void PreviewView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  if (preview_.image.isNull()) return;
  // Smooths only when an image pixel, which spans `step` picture pixels, is drawn smaller than a
  // view pixel: zoom 0.1 with step 4 gives 0.4.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, zoom_ * preview_.step < 1);
  painter.drawImage(QRectF(0, 0, preview_.image.width() * preview_.step * zoom_,
                           preview_.image.height() * preview_.step * zoom_),
                    preview_.image);
  // The numbers in the screen's font, readable at any zoom (the preview's
  // marks leave them out).
  if (labels_) {
    const QFontMetrics metrics(painter.font());
    double digitWidth = 0;
    for (const char digit : QByteArrayView("0123456789"))
      digitWidth = std::max<double>(digitWidth, metrics.horizontalAdvance(QLatin1Char(digit)));
    // Placed over the whole widget, not just the exposed part, so scrolling does not change which
    // numbers appear.
    if (!placedLabels_) placedLabels_ = PlaceLabels(*labels_, zoom_, size(), digitWidth, metrics.height());
    painter.setPen(Qt::black);
    for (const int i : *placedLabels_) {
      const QRectF box = LabelBox((*labels_)[i], i + 1, zoom_, digitWidth, metrics.height());
      if (!event->rect().intersects(box.toAlignedRect())) continue;
      painter.fillRect(box, QColor(255, 255, 255, 200));
      painter.drawText(box, Qt::AlignCenter, QString::number(i + 1));
    }
  }
  if (region_) {
    painter.setPen(QPen(Qt::blue, 1, Qt::DashLine));
    painter.drawRect(ViewRect(*region_));
  }
  if (reference_) {
    const QColor magenta(RedOf(kReferenceColour), GreenOf(kReferenceColour), BlueOf(kReferenceColour));
    const QRectF box = ViewRect(QRect(QPoint(reference_->bbox[0], reference_->bbox[1]),
                                      QPoint(reference_->bbox[2], reference_->bbox[3])))
                           .adjusted(-2, -2, 2, 2);
    painter.setPen(QPen(magenta, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(box);
    const QString text = QStringLiteral("reference %1 px").arg(reference_->areaPx);
    const QRectF textBox = painter.fontMetrics().boundingRect(text).adjusted(-3, -1, 3, 1);
    // The text's rectangle is relative to its baseline, so it is shifted to start at the box's
    // left edge and end 2 pixels above its top.
    const QRectF placed = textBox.translated(box.left() - textBox.left(), box.top() - textBox.bottom() - 2);
    painter.fillRect(placed, QColor(255, 255, 255, 220));
    painter.drawText(placed, Qt::AlignCenter, text);
  }
  if (dragFrom_ && dragTo_) {
    painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
    painter.drawRect(ViewRect(QRect(*dragFrom_, *dragTo_).normalized()));
  }
  if (!outline_.isEmpty()) {
    QPen pen(Qt::red, 2);
    pen.setCosmetic(true);  // as wide at every zoom
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The outline comes last because this scaling would also affect whatever is drawn after it.
    painter.scale(zoom_, zoom_);
    painter.drawPath(outline_);
  }
}

void PreviewView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragFrom_ = ToPicture(event->position());
  // Until the pointer moves there is no end point, so a plain click draws no rectangle.
  dragTo_.reset();
}

void PreviewView::mouseMoveEvent(QMouseEvent* event) {
  if (!dragFrom_) return;
  dragTo_ = ToPicture(event->position());
  update();
}

void PreviewView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !dragFrom_) return;
  // The distance is compared in view pixels: at zoom 0.1, 20 picture pixels are 2 on screen and
  // count as a click.
  const QPoint from = *dragFrom_, to = ToPicture(event->position());
  // Cleared before the signals, so a handler finds no drag in progress.
  dragFrom_.reset();
  dragTo_.reset();
  update();
  // A few screen pixels of movement are still a click.
  if ((ToView(to) - ToView(from)).manhattanLength() < 4)
    emit Clicked(from);
  else
    emit RegionDragged(QRect(from, to).normalized());
}

void PreviewView::wheelEvent(QWheelEvent* event) {
  if (!(event->modifiers() & Qt::ControlModifier)) {
    // Without Ctrl the event passes to the parent, which can scroll with it.
    event->ignore();
    return;
  }
  emit ZoomWheel(event->angleDelta().y() > 0 ? 1 : -1);
}

}  // namespace vrn
