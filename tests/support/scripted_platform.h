#pragma once
// A platform for tests: dialogs and questions answered from queues that the
// test fills, and a log of every box shown.

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "gui/platform/platform.h"

namespace vrn {

// Answers from queues filled by a test, and a log of every box shown. An
// empty answer queue means Cancel.
class ScriptedPlatform final : public Platform {
 public:
  struct Shown {
    enum Kind { kMessage, kQuestion, kError } kind;
    QString caption;
    QString text;
  };
  struct FileRequest {
    QString description;
    QString pattern;
  };

  std::deque<std::optional<QString>> openAnswers;
  std::deque<std::optional<QString>> saveAnswers;
  std::deque<QStringList> openManyAnswers;
  std::deque<std::optional<QString>> folderAnswers;
  std::deque<bool> questionAnswers;
  std::vector<Shown> shown;
  std::vector<FileRequest> openRequests;
  std::vector<FileRequest> saveRequests;
  // Runs while a message box is "open", as a user might act before pressing OK.
  std::function<void(const Shown&)> onShown;

  std::optional<QString> OpenFileName(QWidget* parent, const QString& description, const QString& pattern) override;
  std::optional<QString> SaveFileName(QWidget* parent, const QString& description, const QString& pattern) override;
  QStringList OpenFileNames(QWidget* parent, const QString& description, const QString& patterns) override;
  std::optional<QString> ExistingFolder(QWidget* parent, const QString& caption) override;
  void ShowMessage(QWidget* parent, const QString& caption, const QString& text) override;
  bool AskOkCancel(QWidget* parent, const QString& caption, const QString& text) override;
  void ShowError(QWidget* parent, const QString& message) override;

  std::vector<QString> Errors() const;
  std::vector<QString> Messages() const;
};

}  // namespace vrn
