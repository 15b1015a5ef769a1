#pragma once
// The Ui seam over Qt widgets, the desktop services and the system clock.
#include <QDialog>

#include "platform/Ui.h"

class QFontDialog;
class QPushButton;

namespace kv {

// The font dialog of pickFont: a face, size and style, and the colour the text is drawn in.
class FontColorDialog : public QDialog {
 public:
  explicit FontColorDialog(const FontChoice& font, QWidget* parent = nullptr);
  // What the dialog shows now.
  FontChoice choice() const;
  void setColor(TColor color);

  QFontDialog* fontPart;
  QPushButton* colorButton;

 private:
  TColor color_;
};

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
  QDateTime now() override;
  bool openUrl(const QUrl& url) override;
  bool startDetached(const QString& program, const QStringList& args) override;
};

}  // namespace kv
