/*
 * Draws a reduced picture at a zoom and turns mouse input into signals in picture coordinates. The
 * setters store what to show and ask for a repaint; paintEvent then draws the layers in order:
 * image, labels, region, running drag, outline. A press starts a drag, moves extend it, and the
 * release reports either a click or a region.
 */
#include "gui/scans/preview_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace vrn {

PreviewView::PreviewView(QWidget* parent) : QWidget(parent) { setMouseTracking(false); }

void PreviewView::Show(PreviewPicture preview) {
  preview_ = std::move(preview);
  // The outline belongs to the old picture; the region and labels stay until their own setters
  // replace them.
  outline_ = QPainterPath();
  resize(sizeHint());
  update();
}

void PreviewView::SetZoom(double zoom) {
  zoom_ = std::clamp(zoom, 1.0 / 256, 32.0);
  resize(sizeHint());
  update();
}

void PreviewView::FitTo(QSize room) {
  // Before a picture is shown its size is 0, which would divide by zero. Otherwise the tighter
  // side decides: 2000 x 1000 in a room of 500 x 500 gives min(0.25, 0.5) = 0.25.
  if (preview_.pictureWidth <= 0 || preview_.pictureHeight <= 0) return;
  SetZoom(std::min(static_cast<double>(room.width()) / preview_.pictureWidth,
                   static_cast<double>(room.height()) / preview_.pictureHeight));
}

QSize PreviewView::sizeHint() const {
  return {static_cast<int>(std::ceil(preview_.pictureWidth * zoom_)),
          static_cast<int>(std::ceil(preview_.pictureHeight * zoom_))};
}

QPoint PreviewView::ToPicture(QPointF at) const {
  // Floor, not truncation: at zoom 2 the view's x = -1 is picture column -1, not 0. Nothing is
  // clipped to the picture.
  return {static_cast<int>(std::floor(at.x() / zoom_)), static_cast<int>(std::floor(at.y() / zoom_))};
}

QPointF PreviewView::ToView(QPoint picture) const { return {picture.x() * zoom_, picture.y() * zoom_}; }

QRectF PreviewView::ViewRect(const QRect& r) const {
  // A QRect's bottom right is its last pixel, so one is added: columns 2 to 4 at zoom 2 cover x
  // from 4 to 10.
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

void PreviewView::ShowLabels(std::vector<Label> labels) {
  labels_ = std::move(labels);
  update();
}

void PreviewView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (preview_.image.isNull()) return;
  painter.setRenderHint(QPainter::SmoothPixmapTransform, zoom_ * preview_.step < 1);
  painter.drawImage(QRectF(0, 0, preview_.image.width() * preview_.step * zoom_,
                           preview_.image.height() * preview_.step * zoom_),
                    preview_.image);
  // The picture's own numbers are legible from a zoom of about a half.
  if (zoom_ < 0.5) {
    const QFontMetrics metrics(painter.font());
    for (const Label& label : labels_) {
      const QString text = QString::number(label.number);
      QRectF box = metrics.boundingRect(text);
      box.adjust(-2, 0, 2, 0);
      box.moveCenter(QPointF(label.at.x() * zoom_, label.at.y() * zoom_));
      painter.fillRect(box, QColor(255, 255, 255, 200));
      painter.setPen(Qt::black);
      painter.drawText(box, Qt::AlignCenter, text);
    }
  }
  if (region_) {
    painter.setPen(QPen(Qt::blue, 1, Qt::DashLine));
    painter.drawRect(ViewRect(*region_));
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
    // Done last, since the scale applies to everything drawn after it; the outline is in picture
    // coordinates.
    painter.scale(zoom_, zoom_);
    painter.drawPath(outline_);
  }
}

void PreviewView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragFrom_ = ToPicture(event->position());
  dragTo_.reset();
}

void PreviewView::mouseMoveEvent(QMouseEvent* event) {
  if (!dragFrom_) return;
  dragTo_ = ToPicture(event->position());
  update();
}

void PreviewView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !dragFrom_) return;
  // Both points are taken before the reset clears the drag. The distance is then measured on the
  // screen: at zoom 0.25, 12 picture pixels across are 3 and a click; at zoom 4 a single one is 4
  // and a drag.
  const QPoint from = *dragFrom_, to = ToPicture(event->position());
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
    // Left to the parent widget, so that a plain wheel can still scroll.
    event->ignore();
    return;
  }
  emit ZoomWheel(event->angleDelta().y() > 0 ? 1 : -1);
}

}  // namespace vrn
