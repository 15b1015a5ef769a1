#pragma once
// The Ui seam over Qt widgets, the desktop services and the system clock.
#include "platform/Ui.h"

namespace kv {

class QtUi : public Ui {
 public:
  void showMessage(const QString& text) override;
  int messageBox(const QString& text, const QString& caption, MsgButtons buttons,
                 MsgType type) override;
  bool openFileName(const FileDialogOptions& options, QString& fileName) override;
  bool saveFileName(const FileDialogOptions& options, QString& fileName) override;
  bool selectFolder(const QString& caption, QString& folder) override;
  bool pickColor(TColor& color) override;
  bool pickFont(FontChoice& font) override;
  int execModal(QDialog& dialog) override;
  void beep() override;
  void setBusyCursor(bool busy) override;
  void processMessages() override;
  uint32_t tickCount() override;
  void sleep(int ms) override;
  bool openUrl(const QUrl& url) override;
  bool startDetached(const QString& program, const QStringList& args) override;
};

}  // namespace kv
