#pragma once
// The picture window: an MDI child that shows the opened bitmap, lets the user
// drag the selection rectangle over it, and owns the analysis record. It is
// the engine's canvas (the picture's own image) and its notifier.

#include <QString>
#include <QTimer>
#include <memory>
#include <stdexcept>

#include "engine/base/canvas.h"
#include "engine/passes/leaf_analysis.h"
#include "gui/widgets/mdi_child.h"
#include "gui/widgets/picture_image.h"
#include "ui_LeafPicture.h"

namespace vrn {

class Platform;

// The picture loader could not read a file.
class PictureLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Image1 and its scroller are members of the generated form class.
class TLeafPicture : public MdiChild, public Ui::LeafPicture, public Canvas, public Notifier, public LeafAnalysis {
  Q_OBJECT
 public:
  TLeafPicture(Platform& platform, QWidget* parent = nullptr);
  ~TLeafPicture() override;

  // Creation handler: the record's defaults, the selection the whole image.
  void InitSetting();
  // Loads the picture at `path` for display; PictureLoadError when the
  // platform's reader cannot read it (the shown picture stays as it was).
  void LoadPicture(const QString& path);
  // Sizes the window to the picture at 100 % and selects the whole picture.
  void FitToPicture();

  // View: the picture at a zoom; marks, band and selection stay in picture
  // coordinates, and the view's centre stays where it was.
  void SetZoom(double zoom);
  void FitToWindow();
  void ZoomIn();
  void ZoomOut();
  // While a drag rests beyond the view's edge: scrolls on and extends the
  // band to the picture point under the pointer. Run by a timer.
  void ScrollDragOn();

  // Canvas over the displayed picture.
  void SetPixel(int x, int y, Color color) override;
  void FillSpan(int y, int firstX, int lastX, Color color) override;
  void InvertRectangle(int x1, int y1, int x2, int y2) override;
  // Notifier: the simple message box.
  void ShowMessage(const std::string& text) override;

 signals:
  // The pointer is over picture coordinate (x, y); a drag reports positions
  // outside the picture too.
  void PointerMoved(int x, int y);
  void PointerLeft();
  // The corners may have changed: a mouse event or a new picture.
  void SelectionChanged();

 private:
  void BindMouse();

  Platform& platform_;
  QTimer dragScroll_;
  QPoint dragAt_;  // the pointer during a drag, in the view's coordinates
};

}  // namespace vrn
