/*
 * Draws the icon with painter calls in a fixed 64 by 64 coordinate system, once for each size the
 * icon offers.
 */
#include "gui/shell/program_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace vrn {

namespace {

// packaging/vrn.svg at `size` pixels square.
QPixmap Paint(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // Every coordinate and pen width below is in 64ths of the side: at size 16 the factor is 0.25
  // and a pen of 2.5 becomes 0.625 pixels.
  painter.scale(size / 64.0, size / 64.0);
  painter.setPen(QPen(QColor(0x8a, 0x8a, 0x80), 2));
  painter.setBrush(QColor(0xf2, 0xf1, 0xea));
  painter.drawRoundedRect(QRectF(4, 4, 56, 56), 6, 6);
  // Two curves, out to (52, 12) and back to (14, 50), close the outline.
  QPainterPath leaf(QPointF(14, 50));
  leaf.cubicTo(14, 26, 30, 12, 52, 12);
  leaf.cubicTo(52, 34, 38, 50, 14, 50);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x3f, 0x8f, 0x2f));
  painter.drawPath(leaf);
  painter.setPen(QPen(QColor(0xa9, 0xd1, 0x8e), 2.5, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(14, 50), QPointF(44, 20));
  painter.setPen(QPen(QColor(0x20, 0x20, 0x20), 2.5));
  painter.drawPolyline(QPolygonF({QPointF(8, 44), QPointF(8, 56), QPointF(20, 56)}));
  painter.drawPolyline(QPolygonF({QPointF(44, 8), QPointF(56, 8), QPointF(56, 20)}));
  return pixmap;
}

}  // namespace

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(Paint(size));
  return icon;
}

}  // namespace vrn
