/*
 * Stands in for real dialogs by replaying answers from queues and recording what was asked or
 * shown. File dialogs and questions take one answer from the front of their queue per call, so a
 * test queues answers in the order the calls will come. Message, question and error boxes share
 * one log, which keeps their relative order and which the two filters at the end read by kind.
 */
#include "tests/support/scripted_platform.h"

namespace vrn {

namespace {

// The next scripted answer of a file dialog; Cancel when none is left. The
// path is copied out before the answer is dropped: a plain copy of the
// optional makes GCC 12 warn falsely about an uninitialised QString.
std::optional<QString> TakeAnswer(std::deque<std::optional<QString>>& answers) {
  // A queued nullopt is a scripted Cancel and is used up like a path: with nullopt then "a", the
  // first call cancels and the second returns "a".
  if (answers.empty() || !answers.front().has_value()) {
    if (!answers.empty()) answers.pop_front();
    return std::nullopt;
  }
  const QString path = *answers.front();
  answers.pop_front();
  return path;
}

}  // namespace

std::optional<QString> ScriptedPlatform::OpenFileName(QWidget*, const QString& description, const QString& pattern) {
  openRequests.push_back({description, pattern});
  return TakeAnswer(openAnswers);
}

std::optional<QString> ScriptedPlatform::SaveFileName(QWidget*, const QString& description, const QString& pattern) {
  saveRequests.push_back({description, pattern});
  return TakeAnswer(saveAnswers);
}

QStringList ScriptedPlatform::OpenFileNames(QWidget*, const QString& description, const QString& patterns) {
  // Shares the request log with the single-file dialog, though the answers come from a separate
  // queue.
  openRequests.push_back({description, patterns});
  if (openManyAnswers.empty()) return {};
  const QStringList paths = openManyAnswers.front();
  openManyAnswers.pop_front();
  return paths;
}

std::optional<QString> ScriptedPlatform::ExistingFolder(QWidget*, const QString&) { return TakeAnswer(folderAnswers); }

void ScriptedPlatform::ShowMessage(QWidget*, const QString& caption, const QString& text) {
  shown.push_back({Shown::kMessage, caption, text});
  if (onShown) onShown(shown.back());
}

bool ScriptedPlatform::AskOkCancel(QWidget*, const QString& caption, const QString& text) {
  shown.push_back({Shown::kQuestion, caption, text});
  if (onShown) onShown(shown.back());
  // Read after the callback has run, so the callback can still queue the answer to this very
  // question.
  if (questionAnswers.empty()) return false;
  const bool answer = questionAnswers.front();
  questionAnswers.pop_front();
  return answer;
}

void ScriptedPlatform::ShowError(QWidget*, const QString& message) {
  shown.push_back({Shown::kError, QString::fromLatin1(kErrorCaption), message});
  if (onShown) onShown(shown.back());
}

std::vector<QString> ScriptedPlatform::Errors() const {
  std::vector<QString> out;
  for (const auto& s : shown)
    if (s.kind == Shown::kError) out.push_back(s.text);
  return out;
}

std::vector<QString> ScriptedPlatform::Messages() const {
  std::vector<QString> out;
  for (const auto& s : shown)
    if (s.kind == Shown::kMessage) out.push_back(s.text);
  return out;
}

}  // namespace vrn
