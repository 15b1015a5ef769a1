#pragma once
// The one report of internal errors: tells the user, offers to mail a prepared report to support,
// then ends the failed operation with EAbort.
#include <QDialog>
#include <QStringList>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace kv {

// The support address: "Update"/"SupportMail" in the settings, this when it is not set.
inline const QString kDefaultSupportMail = QStringLiteral("support@kinovanta.example");
QString SupportMailAddress();

// Adds the main window's caption to the lines it is given; installed by the main window.
using TCaptionQuery = std::function<void(QStringList& lines)>;
void SetCaptionQuery(TCaptionQuery query);

// Shows the report and never returns: it always throws EAbort. When the user asks for the mail,
// a mail link with every field percent-encoded goes to the desktop.
[[noreturn]] void ShowErrorReport(const QString& message);

class TFrmExcept : public QDialog {
  Q_OBJECT
 public:
  explicit TFrmExcept(QWidget* parent = nullptr);
  // Shows the message, growing the dialog (from its designed 317 x 131) so that every text shows
  // whole: downward for more lines, sideways for a long word or the desktop's wider font.
  void SetMessage(const QString& message);

  QLabel* Label1;
  QLabel* Label2;
  QLabel* lbErrorMsg;
  QPushButton* BitBtn1;
  QCheckBox* cbSendMail;
};

}  // namespace kv
