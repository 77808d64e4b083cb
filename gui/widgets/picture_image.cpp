#include "gui/widgets/picture_image.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace vrn {

namespace {
QPoint PicturePoint(const QMouseEvent* event) {
  const QPointF p = event->position();
  return QPoint(static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y())));
}
}  // namespace

PictureImage::PictureImage(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }

void PictureImage::SetPicture(QImage picture) {
  picture_ = std::move(picture);
  setFixedSize(picture_.size());
  update();
}

void PictureImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, picture_);
}

void PictureImage::mousePressEvent(QMouseEvent* event) {
  const QPoint p = PicturePoint(event);
  if (onMouseDown) onMouseDown(p.x(), p.y());
}

void PictureImage::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = PicturePoint(event);
  if (onMouseMove) onMouseMove(p.x(), p.y());
}

void PictureImage::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = PicturePoint(event);
  if (onMouseUp) onMouseUp(p.x(), p.y());
}

void PictureImage::leaveEvent(QEvent*) {
  if (onMouseLeave) onMouseLeave();
}

}  // namespace vrn
