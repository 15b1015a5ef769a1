#pragma once
// Confirmations and notes the user can silence for good ("Don't show this message again").
// A silenced message is not shown again and gives the answer it was silenced with.
#include <QDialog>
#include <QString>
#include <cstdint>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace kv {

struct TDialogText {
  int32_t Kind;  // 1: question with OK and Cancel; 2: information with OK only
  QString Name;  // the value under "Dialogs" that silences it
  QString Text;  // lines separated by line feeds
};

extern const TDialogText AutoUpdateCheck;
extern const TDialogText NoStopPoint;
extern const TDialogText HugeOutput;

// True when the user pressed OK, or when the message was silenced with OK; false when the user
// cancelled or closed the dialog, or the message was silenced with Cancel.
bool ShowConfirm(const TDialogText& text, QWidget* owner = nullptr);
// Whether the user silenced the message; Unsilence lets it be asked again.
bool ConfirmSilenced(const TDialogText& text);
void UnsilenceConfirm(const TDialogText& text);

class TConfirmDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TConfirmDlg(QWidget* owner = nullptr);

  // False when the message is silenced (the dialog is not to be shown); the answer it was
  // silenced with is then in SilencedAnswer.
  bool Setup(const QString& name, const QString& text, int32_t kind);
  bool SilencedAnswer() const { return silencedAnswer_; }
  // Stores the "Don't show this message again" choice together with the answer given.
  void FormDestroy(bool answer);

  QLabel* Image1;
  QPlainTextEdit* Memo1;
  QWidget* Panel1;
  QCheckBox* cbNoMore;
  QPushButton* bOK;
  QPushButton* bCancel;
  QLabel* Image2;

 private:
  // Makes the dialog, its memo and its button panel wider, the buttons keeping their places
  // from the right edge.
  void Widen(int by);

  QString name_;
  bool silencedAnswer_ = true;
};

}  // namespace kv
