#pragma once
// A Ui for tests: records every text it is shown and answers from queues.
#include <QList>
#include <deque>
#include <functional>

#include "platform/Ui.h"

namespace kv {

class ScriptedUi : public Ui {
 public:
  // What the user saw, in order: message texts, then for modal dialogs their window titles.
  QStringList shown;
  // Answers for messageBox and execModal, taken in order; defaultAnswer when empty.
  std::deque<int> answers;
  // Runs on every message and question once it is recorded, before it is answered: what the
  // user does while reading it (time passing with sleep, say).
  std::function<void(const QString& text)> whileShown;
  int defaultAnswer = mrOk;
  // Handlers for execModal: the front one runs on the dialog (it may click, tick, type) and its
  // return value is the dialog's result. When none is queued, an answer is taken instead.
  std::deque<std::function<int(QDialog&)>> modalHandlers;
  // Answers for file, folder, colour and font dialogs; an empty/absent answer means Cancel.
  std::deque<QString> fileNames;
  // The filter chosen in each file dialog that asks for it; the dialog's first filter when empty.
  std::deque<int> filterChoices;
  std::deque<TColor> colors;
  std::deque<FontChoice> fonts;
  // What was handed to the desktop.
  QList<QUrl> openedUrls;
  QList<QStringList> startedPrograms;  // program first, then its arguments
  bool openUrlResult = true;
  // Schemes the desktop has no program for ("mailto"): such addresses are refused.
  QStringList refusedSchemes;
  int beeps = 0;
  int busyDepth = 0;
  int pumps = 0;
  uint32_t ticks = 0;
  // The wall clock reads clockStart plus the ticks counted so far, so sleeping moves it too.
  QDateTime clockStart = QDateTime(QDate(2024, 1, 15), QTime(9, 0));
  bool pumpEvents = true;  // processMessages also runs Qt's pending events

  void showMessage(const QString& text) override;
  int messageBox(const QString& text, const QString& caption, MsgButtons buttons,
                 MsgType type) override;
  bool openFileName(const FileDialogOptions& options, QString& fileName) override;
  bool saveFileName(const FileDialogOptions& options, QString& fileName) override;
  bool selectFolder(const QString& caption, QString& folder) override;
  bool pickColor(TColor& color) override;
  bool pickFont(FontChoice& font) override;
  int execModal(QDialog& dialog) override;
  void beep() override { ++beeps; }
  void setBusyCursor(bool busy) override { busyDepth += busy ? 1 : -1; }
  void processMessages() override;
  uint32_t tickCount() override { return ticks; }
  void sleep(int ms) override { ticks += uint32_t(ms > 0 ? ms : 0); }
  QDateTime now() override { return clockStart.addMSecs(ticks); }
  bool openUrl(const QUrl& url) override;
  bool startDetached(const QString& program, const QStringList& args) override;

 private:
  int nextAnswer();
  bool nextFile(QString& out);
  void chooseFilter(const FileDialogOptions& o);
};

// Installs a ScriptedUi for the lifetime of the guard, then puts back the one it found.
class ScopedScriptedUi {
 public:
  ScopedScriptedUi() : previous_(&ui()) { setUi(&ui_); }
  ~ScopedScriptedUi() { setUi(previous_); }
  ScriptedUi* operator->() { return &ui_; }
  ScriptedUi& get() { return ui_; }

 private:
  Ui* previous_;
  ScriptedUi ui_;
};

}  // namespace kv
