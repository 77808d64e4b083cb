/*
 * The base class handles the focus first, since it may select the text; deselecting earlier would
 * be undone.
 */
#include "gui/widgets/resolution_edit.h"

namespace vrn {

void ResolutionEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  deselect();
}

}  // namespace vrn
