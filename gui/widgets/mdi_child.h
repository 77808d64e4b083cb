#pragma once
// An MDI child that lives for the whole run: closing it only minimises it.

#include <QMdiSubWindow>

namespace vrn {

class MdiChild : public QMdiSubWindow {
  Q_OBJECT
 public:
  explicit MdiChild(QWidget* parent = nullptr);

 protected:
  void closeEvent(QCloseEvent* event) override;
};

}  // namespace vrn
