#pragma once
// The image control of the picture window: shows its picture at pixel size
// (so a mouse position is a picture coordinate) and hands the mouse events on,
// moves without a held button too.

#include <QImage>
#include <QWidget>
#include <functional>

namespace vrn {

class PictureImage : public QWidget {
  Q_OBJECT
 public:
  explicit PictureImage(QWidget* parent = nullptr);

  // The picture shown; the control takes its size.
  void SetPicture(QImage picture);
  QImage& Picture() { return picture_; }

  std::function<void(int x, int y)> onMouseDown;
  std::function<void(int x, int y)> onMouseMove;
  std::function<void(int x, int y)> onMouseUp;
  std::function<void()> onMouseLeave;

  QSize sizeHint() const override { return picture_.size(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QImage picture_;
};

}  // namespace vrn
