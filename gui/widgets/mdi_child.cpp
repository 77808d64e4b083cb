/*
 * Ignoring the close event keeps the window alive; it is then minimised.
 */
#include "gui/widgets/mdi_child.h"

#include <QCloseEvent>

namespace vrn {

MdiChild::MdiChild(QWidget* parent) : QMdiSubWindow(parent) {}

void MdiChild::closeEvent(QCloseEvent* event) {
  event->ignore();
  showMinimized();
}

}  // namespace vrn
