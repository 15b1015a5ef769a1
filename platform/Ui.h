#pragma once
// The one seam between the program and its user: every message, question, common dialog, modal
// form, beep, busy cursor, message pump, clock and shell call goes through ui(). The editor
// installs the Qt implementation (QtUi); tests install ScriptedUi, which records and answers from a
// queue.
#include <QDateTime>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>

#include "platform/KvTypes.h"

class QDialog;

namespace kv {

// Results of questions and modal dialogs, numbered as the program has always numbered them.
enum ModalResult : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
};

enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel, AbortRetryIgnore, RetryCancel };
enum class MsgType { Information, Warning, Error, Question };

struct FileDialogOptions {
  QString caption;
  QString filter;      // "Movies (*.avi);;All files (*)"
  QString defaultExt;  // without dot
  QString initialDir;
  QString fileName;  // proposed name
  bool overwritePrompt = false;
  int filterIndex = 1;          // the filter shown first, counted from 1
  int* chosenFilter = nullptr;  // when set, receives the filter the user chose (from 1)
  // A filter (from 1) under which a typed name keeps its own ending: defaultExt is not added
  // while it is chosen. 0: defaultExt under every filter.
  int bareNameFilter = 0;
};

// A font as the font dialog edits it (style bits: 1 bold, 2 italic, 4 underline, 8 strike-out).
struct FontChoice {
  QString name = QStringLiteral("Arial");
  int size = 14;
  uint8_t style = 0;
  TColor color = 0x0000FF;
};

class Ui {
 public:
  virtual ~Ui() = default;
  virtual void showMessage(const QString& text) = 0;
  // Returns an mr* value.
  virtual int messageBox(const QString& text, const QString& caption, MsgButtons buttons,
                         MsgType type) = 0;
  // Each returns false when the user cancelled; the chosen value is written back on true.
  virtual bool openFileName(const FileDialogOptions& options, QString& fileName) = 0;
  virtual bool saveFileName(const FileDialogOptions& options, QString& fileName) = 0;
  virtual bool selectFolder(const QString& caption, QString& folder) = 0;
  virtual bool pickColor(TColor& color) = 0;
  virtual bool pickFont(FontChoice& font) = 0;
  // Shows a dialog modally and returns its result (mrOk, mrCancel, ...).
  virtual int execModal(QDialog& dialog) = 0;
  virtual void beep() = 0;
  virtual void setBusyCursor(bool busy) = 0;
  virtual void processMessages() = 0;
  virtual uint32_t tickCount() = 0;  // milliseconds, wraps like the system counter
  virtual void sleep(int ms) = 0;
  // The wall clock: local date and time.
  virtual QDateTime now() = 0;
  // Hands a URL to the desktop (web pages, mail links, local files). False when nothing took it.
  virtual bool openUrl(const QUrl& url) = 0;
  // Starts a program detached with an argument vector (never a shell string).
  virtual bool startDetached(const QString& program, const QStringList& args) = 0;
};

Ui& ui();
// Installs the implementation in use (not owned); nullptr restores the Qt one.
void setUi(Ui* impl);

// Busy cursor for a scope.
class BusyCursor {
 public:
  BusyCursor() { ui().setBusyCursor(true); }
  ~BusyCursor() { ui().setBusyCursor(false); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace kv
