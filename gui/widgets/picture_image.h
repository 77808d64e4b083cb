#pragma once
// The image control of the picture window: shows its picture at a zoom (1
// at first: pixel size) and hands the mouse events on in picture
// coordinates, moves without a held button too.

#include <QImage>
#include <QWidget>
#include <functional>

namespace vrn {

class PictureImage : public QWidget {
  Q_OBJECT
 public:
  explicit PictureImage(QWidget* parent = nullptr);

  // The picture shown; the control takes its size at the zoom.
  void SetPicture(QImage picture);
  QImage& Picture() { return picture_; }

  // Screen pixels per picture pixel.
  double Zoom() const { return zoom_; }
  void SetZoom(double zoom);
  // The picture coordinates of a point of the control, and the control's
  // rectangle that shows picture rectangle `r`.
  QPoint ToPicture(QPointF at) const;
  QRect ToControl(const QRect& r) const;
  // Repaints the part that shows picture rectangle `r`.
  void UpdatePicture(const QRect& r) { update(ToControl(r)); }

  std::function<void(int x, int y)> onMouseDown;
  std::function<void(int x, int y)> onMouseMove;
  std::function<void(int x, int y)> onMouseUp;
  std::function<void()> onMouseLeave;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QImage picture_;
  double zoom_ = 1;
};

}  // namespace vrn
