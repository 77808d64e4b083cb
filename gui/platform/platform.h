#pragma once
// The modal interaction of the program (file dialogs, message boxes, the error
// box) behind one interface, so that the windows can be driven unattended: the
// program uses QtPlatform; tests supply a scripted one.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace vrn {

class Platform {
 public:
  virtual ~Platform() = default;
  // File-open dialog with one filter entry; empty when cancelled.
  virtual std::optional<QString> OpenFileName(QWidget* parent, const QString& description,
                                              const QString& pattern) = 0;
  // File-save dialog with one filter entry, no default extension and no
  // question before an existing file is replaced; empty when cancelled.
  virtual std::optional<QString> SaveFileName(QWidget* parent, const QString& description,
                                              const QString& pattern) = 0;
  // File-open dialog choosing any number of files; empty when cancelled.
  virtual QStringList OpenFileNames(QWidget* parent, const QString& description, const QString& patterns) = 0;
  // Folder dialog; empty when cancelled.
  virtual std::optional<QString> ExistingFolder(QWidget* parent, const QString& caption) = 0;
  // The simple message box: the text and one OK button.
  virtual void ShowMessage(QWidget* parent, const QString& caption, const QString& text) = 0;
  // A question with OK and Cancel, no icon; true for OK.
  virtual bool AskOkCancel(QWidget* parent, const QString& caption, const QString& text) = 0;
  // The application's error box: caption "VRN", stop icon, OK.
  virtual void ShowError(QWidget* parent, const QString& message) = 0;
};

// Caption of the simple message box: the executable's file name.
QString ExecutableCaption();
// Shows `text` in the simple message box captioned with the executable's name.
void ShowSimpleMessage(Platform& platform, QWidget* parent, const QString& text);

inline constexpr char kErrorCaption[] = "VRN";

// The file dialogs' filter for one entry. On a case-sensitive file system
// "*.BMP" alone would hide "leaf.bmp", so the lower-case pattern is added.
QString DialogFilter(const QString& description, const QString& pattern);

// Runs `command`; a run-time error, a picture that cannot be loaded or any
// other exception ends it where it stands and shows the error box. Nothing is
// undone and nothing propagates into the event loop.
void RunGuarded(Platform& platform, QWidget* parent, const std::function<void()>& command);

class QtPlatform final : public Platform {
 public:
  std::optional<QString> OpenFileName(QWidget* parent, const QString& description, const QString& pattern) override;
  std::optional<QString> SaveFileName(QWidget* parent, const QString& description, const QString& pattern) override;
  QStringList OpenFileNames(QWidget* parent, const QString& description, const QString& patterns) override;
  std::optional<QString> ExistingFolder(QWidget* parent, const QString& caption) override;
  void ShowMessage(QWidget* parent, const QString& caption, const QString& text) override;
  bool AskOkCancel(QWidget* parent, const QString& caption, const QString& text) override;
  void ShowError(QWidget* parent, const QString& message) override;
};

}  // namespace vrn
