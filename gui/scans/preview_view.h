#pragma once
// The preview's view: the reduced picture at a zoom, the selected leaf
// outlined, a drag choosing the region and a click choosing a leaf, all in
// picture coordinates.

#include <QPainterPath>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "gui/scans/scan_preview.h"

namespace vrn {

class PreviewView : public QWidget {
  Q_OBJECT
 public:
  explicit PreviewView(QWidget* parent = nullptr);

  void Show(PreviewPicture preview);
  const PreviewPicture& Preview() const { return preview_; }

  // Screen pixels per picture pixel.
  double Zoom() const { return zoom_; }
  void SetZoom(double zoom);
  void ZoomIn() { SetZoom(zoom_ * 1.25); }
  void ZoomOut() { SetZoom(zoom_ / 1.25); }
  // The zoom that shows the whole picture in `room`.
  void FitTo(QSize room);

  // Picture coordinates of a point of the view, and back.
  QPoint ToPicture(QPointF at) const;
  QPointF ToView(QPoint picture) const;

  // Outlines a part of the picture (empty: nothing), picture coordinates.
  void Outline(const QRegion& picturePart);
  const QPainterPath& Outlined() const { return outline_; }
  // Shows the region the measurement covers (none: the whole picture).
  void ShowRegion(std::optional<QRect> pictureRect);
  // The numbers of `leaves` (leaf n at n - 1) written at their centroids in
  // the screen's font, so that they stay readable at any zoom; none: no
  // numbers.
  void ShowLabels(std::shared_ptr<const std::vector<LeafShape>> leaves);
  // Outlines the reference object's box in the reference colour with its
  // area in pixels (none: nothing).
  void ShowReference(const std::optional<LeafShape>& reference);
  const std::optional<LeafShape>& ShownReference() const { return reference_; }

  QSize sizeHint() const override;

 signals:
  void Clicked(QPoint picture);
  void RegionDragged(QRect picture);  // inclusive bounds, top-left first
  void ZoomWheel(int steps);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  QRectF ViewRect(const QRect& pictureRect) const;

  PreviewPicture preview_;
  double zoom_ = 1;
  QPainterPath outline_;  // picture coordinates
  std::optional<QRect> region_;
  std::shared_ptr<const std::vector<LeafShape>> labels_;
  std::optional<LeafShape> reference_;
  std::optional<std::vector<int>> placedLabels_;  // at the zoom; none: to be placed
  std::optional<QPoint> dragFrom_, dragTo_;
};

// The leaves whose numbers are written on a view of `size` at `zoom`: each
// number's box (`digitWidth` a digit, two more on either side, `height`
// high) centred on its leaf's centroid, within the view and clear of the
// boxes placed before it. However many leaves there are, no more numbers
// are written than the view has room for.
std::vector<int> PlaceLabels(const std::vector<LeafShape>& leaves, double zoom, QSize size, double digitWidth,
                             double height);

}  // namespace vrn
