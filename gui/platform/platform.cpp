/*
 * Wraps Qt's file dialogs and message boxes, which block in their own event loop until answered,
 * and turns an empty path from a single-path dialog into nullopt. RunGuarded converts an exception
 * from a command into text and hands it to the ShowError of whichever Platform it was given.
 * Nothing here keeps state between calls.
 */
#include "gui/platform/platform.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <exception>

#include "engine/base/errors.h"

namespace vrn {

// Needs the application object to exist, since Qt cannot give the path before that.
QString ExecutableCaption() { return QFileInfo(QCoreApplication::applicationFilePath()).fileName(); }

void ShowSimpleMessage(Platform& platform, QWidget* parent, const QString& text) {
  platform.ShowMessage(parent, ExecutableCaption(), text);
}

void RunGuarded(Platform& platform, QWidget* parent, const std::function<void()>& command) {
  QString message;
  try {
    command();
    return;
  } catch (const RunTimeError& error) {
    // RunTimeError text is read as UTF-8, while other exceptions are read as local 8-bit, the
    // encoding LoadPicture gives its errors.
    message = QString::fromStdString(error.what());
  } catch (const std::exception& error) {
    message = QString::fromLocal8Bit(error.what());
  } catch (...) {
    message = QStringLiteral("Unknown error");
  }
  // Shown outside the handlers above, so the caught exception is already released while the box
  // runs its event loop.
  try {
    platform.ShowError(parent, message);
  } catch (...) {
    // The error box itself failed; there is nobody left to tell.
  }
}

QString DialogFilter(const QString& description, const QString& pattern) {
  QStringList patterns{pattern};
  // "*.BMP" yields "(*.BMP *.bmp)"; a pattern already in lower case is listed once.
  if (pattern.toLower() != pattern) patterns << pattern.toLower();
  return description + " (" + patterns.join(' ') + ")";
}

std::optional<QString> QtPlatform::OpenFileName(QWidget* parent, const QString& description,
                                                const QString& pattern) {
  const QString path = QFileDialog::getOpenFileName(parent, QString(), QString(),
                                                    DialogFilter(description, pattern));
  if (path.isEmpty()) return std::nullopt;
  return path;
}

QStringList QtPlatform::OpenFileNames(QWidget* parent, const QString& description, const QString& patterns) {
  // The patterns go in unchanged, without DialogFilter, so the caller must list any lower-case
  // forms itself.
  return QFileDialog::getOpenFileNames(parent, QString(), QString(), description + " (" + patterns + ")");
}

std::optional<QString> QtPlatform::ExistingFolder(QWidget* parent, const QString& caption) {
  const QString path = QFileDialog::getExistingDirectory(parent, caption);
  if (path.isEmpty()) return std::nullopt;
  return path;
}

std::optional<QString> QtPlatform::SaveFileName(QWidget* parent, const QString& description,
                                                const QString& pattern) {
  // The returned path may name an existing file; asking about it is left to the caller.
  const QString path = QFileDialog::getSaveFileName(parent, QString(), QString(),
                                                    DialogFilter(description, pattern), nullptr,
                                                    QFileDialog::DontConfirmOverwrite);
  if (path.isEmpty()) return std::nullopt;
  return path;
}

void QtPlatform::ShowMessage(QWidget* parent, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
  box.exec();
}

bool QtPlatform::AskOkCancel(QWidget* parent, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok | QMessageBox::Cancel, parent);
  // Escape or closing the box counts as Cancel, so both return false.
  return box.exec() == QMessageBox::Ok;
}

void QtPlatform::ShowError(QWidget* parent, const QString& message) {
  QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kErrorCaption), message, QMessageBox::Ok, parent);
  box.exec();
}

}  // namespace vrn
