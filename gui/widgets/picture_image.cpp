/*
 * Paints the picture at its zoom and passes mouse events to the callbacks in picture coordinates.
 * Both SetPicture and SetZoom fix the control's size from sizeHint, so painting, hit testing and
 * size share one scale.
 */
#include "gui/widgets/picture_image.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace vrn {

PictureImage::PictureImage(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }

void PictureImage::SetPicture(QImage picture) {
  picture_ = std::move(picture);
  setFixedSize(sizeHint());
  update();
}

void PictureImage::SetZoom(double zoom) {
  zoom_ = zoom;
  setFixedSize(sizeHint());
  update();
}

QSize PictureImage::sizeHint() const {
  if (zoom_ == 1) return picture_.size();
  // At least one pixel remains, however small the zoom makes a side.
  return {std::max(1, static_cast<int>(std::lround(picture_.width() * zoom_))),
          std::max(1, static_cast<int>(std::lround(picture_.height() * zoom_)))};
}

QPoint PictureImage::ToPicture(QPointF at) const {
  // Rounding down keeps points left of or above the picture negative: at zoom 2, x = -1 gives -1,
  // where a cast alone would give 0.
  return {static_cast<int>(std::floor(at.x() / zoom_)), static_cast<int>(std::floor(at.y() / zoom_))};
}

QRect PictureImage::ToControl(const QRect& r) const {
  if (zoom_ == 1) return r;
  // Rounds outwards so that no partly covered pixel is missed. At zoom 0.5, columns 3 to 4 give 1
  // to 3; QRect includes its right edge, so one spare column may be repainted.
  return QRect(QPoint(static_cast<int>(std::floor(r.left() * zoom_)), static_cast<int>(std::floor(r.top() * zoom_))),
               QPoint(static_cast<int>(std::ceil((r.right() + 1) * zoom_)),
                      static_cast<int>(std::ceil((r.bottom() + 1) * zoom_))));
}

void PictureImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (zoom_ == 1) {
    painter.drawImage(0, 0, picture_);
    return;
  }
  // Reduced smoothly, so that thin marks stay visible; enlarged to plain squares.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, zoom_ < 1);
  painter.drawImage(QRectF(QPointF(0, 0), QSizeF(picture_.size()) * zoom_), picture_);
}

void PictureImage::mousePressEvent(QMouseEvent* event) {
  const QPoint p = ToPicture(event->position());
  // A callback that is not set is skipped, as calling an empty std::function throws.
  if (onMouseDown) onMouseDown(p.x(), p.y());
}

void PictureImage::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = ToPicture(event->position());
  if (onMouseMove) onMouseMove(p.x(), p.y());
}

void PictureImage::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = ToPicture(event->position());
  if (onMouseUp) onMouseUp(p.x(), p.y());
}

void PictureImage::leaveEvent(QEvent*) {
  if (onMouseLeave) onMouseLeave();
}

}  // namespace vrn
