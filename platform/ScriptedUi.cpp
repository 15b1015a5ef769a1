#include "platform/ScriptedUi.h"

#include <QCoreApplication>
#include <QDialog>

namespace kv {

int ScriptedUi::nextAnswer() {
  // An empty queue yields defaultAnswer every time, so a test that queues nothing gets mrOk for
  // each question and modal dialog.
  if (answers.empty()) return defaultAnswer;
  const int a = answers.front();
  answers.pop_front();
  return a;
}

bool ScriptedUi::nextFile(QString& out) {
  if (fileNames.empty()) return false;
  const QString f = fileNames.front();
  fileNames.pop_front();
  // A queued empty string is consumed and counts as Cancel, so a test can cancel one dialog and
  // answer the next. On Cancel, out is left as it was.
  if (f.isEmpty()) return false;
  out = f;
  return true;
}

void ScriptedUi::showMessage(const QString& text) {
  shown << text;
  if (whileShown) whileShown(text);
}

int ScriptedUi::messageBox(const QString& text, const QString&, MsgButtons, MsgType) {
  shown << text;
  if (whileShown) whileShown(text);
  return nextAnswer();
}

void ScriptedUi::chooseFilter(const FileDialogOptions& o) {
  // Dialogs that pass no chosenFilter consume no filter choice. The others first get their own
  // filterIndex, which is then replaced by the next queued choice if one is left.
  if (!o.chosenFilter) return;
  *o.chosenFilter = o.filterIndex;
  if (filterChoices.empty()) return;
  *o.chosenFilter = filterChoices.front();
  filterChoices.pop_front();
}

bool ScriptedUi::openFileName(const FileDialogOptions& o, QString& fileName) {
  shown << o.caption;
  chooseFilter(o);
  return nextFile(fileName);
}

bool ScriptedUi::saveFileName(const FileDialogOptions& o, QString& fileName) {
  shown << o.caption;
  chooseFilter(o);
  return nextFile(fileName);
}

bool ScriptedUi::selectFolder(const QString& caption, QString& folder) {
  shown << caption;
  return nextFile(folder);
}

bool ScriptedUi::pickColor(TColor& color) {
  if (colors.empty()) return false;
  color = colors.front();
  colors.pop_front();
  return true;
}

bool ScriptedUi::pickFont(FontChoice& font) {
  if (fonts.empty()) return false;
  font = fonts.front();
  fonts.pop_front();
  return true;
}

int ScriptedUi::execModal(QDialog& dialog) {
  shown << dialog.windowTitle();
  if (!modalHandlers.empty()) {
    // The handler is taken off the queue before it runs, so a modal dialog it opens in turn gets
    // the next queued handler.
    auto h = std::move(modalHandlers.front());
    modalHandlers.pop_front();
    return h(dialog);
  }
  return nextAnswer();
}

void ScriptedUi::processMessages() {
  ++pumps;
  // pumps counts every call, whether or not Qt events are run; events are only processed when an
  // application object exists.
  if (pumpEvents && QCoreApplication::instance()) QCoreApplication::processEvents();
}

bool ScriptedUi::openUrl(const QUrl& url) {
  openedUrls << url;
  // The address is recorded even when refused. The scheme test ignores case, so "MAILTO:x" is
  // refused by an entry "mailto".
  return openUrlResult && !refusedSchemes.contains(url.scheme(), Qt::CaseInsensitive);
}

bool ScriptedUi::startDetached(const QString& program, const QStringList& args) {
  startedPrograms << (QStringList{program} + args);
  return true;
}

}  // namespace kv
