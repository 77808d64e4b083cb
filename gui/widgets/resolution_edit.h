#pragma once
// The scan resolution box: a one-line edit whose text is not selected when it
// receives the focus.

#include <QLineEdit>

namespace vrn {

class ResolutionEdit : public QLineEdit {
  Q_OBJECT
 public:
  using QLineEdit::QLineEdit;

 protected:
  void focusInEvent(QFocusEvent* event) override;
};

}  // namespace vrn
