#pragma once
// The output settings of the project: the output format (AVI through a listed compressor,
// Windows Media by profile, animated GIF), the frame size and rate by preset or typed, the sound
// format and the remark lines. The dialog edits a copy of the project's settings; OK checks the
// typed size and rate and hands the copy to the project, Cancel leaves the project untouched.
#include <QDialog>
#include <QUuid>
#include <memory>

#include "media/MyForm.h"
#include "platform/KvTypes.h"
#include "project/OutputSettings.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QWidget;

namespace kv {

class TProjectNode;
class TWMFBase;

class TProjPropDlg : public QDialog, public TMyForm {
  Q_OBJECT
 public:
  explicit TProjPropDlg(QWidget* owner = nullptr);
  ~TProjPropDlg() override;

  // Fills the controls from the project's settings and shows the dialog. True when closed with
  // OK: the project then takes the settings and the remarks. Otherwise the project is as it was.
  bool Execute(TProjectNode* project);
  // The settings as the controls show them.
  TOutputSettings Edited() const;

  // ---- Handlers
  void rbAsAVIClick();
  void cbVideoSizeChange();
  void cbFPSSizeChange();
  void eProjWidthChange(QLineEdit* edit);
  void eProjFPSChange();
  void cbVidCompChange();
  void sbSetVideoCompressClick();
  void cbAudCompChange();
  void cbProfilesChange();
  // The checks of OK: the first that fails is shown and keeps the dialog open.
  bool CanStore();

  // ---- Controls, named as the form names them
  QRadioButton* rbAsAVI;
  QRadioButton* rbAsWMF;
  QRadioButton* rbAsGif;
  QStackedWidget* nbFormats;
  QWidget* PanelSize;
  QComboBox* cbVideoSize;
  QLineEdit* eProjWidth;
  QLineEdit* eProjHeight;
  QWidget* PanelFPS;
  QComboBox* cbFPSSize;
  QLineEdit* eProjFPS;
  QComboBox* cbVidComp;
  QPushButton* sbSetVideoCompress;
  QComboBox* cbAudComp;
  QComboBox* cbAvailableAudFormat;
  QCheckBox* cbWithSound;
  QComboBox* cbProfiles;
  QPlainTextEdit* Memo1;
  QPlainTextEdit* mDescriptions;
  QPushButton* bOK;
  QPushButton* bCancel;

 private:
  void Load();
  // The size and rate panels go into the boxes of the page shown.
  void PlacePanels(int page);
  void RunFormatHandlers();
  // Selects the project's own sound format where the list holds it (cbAudCompChange puts it there
  // for the project's compression).
  void ShowOwnSoundFormat();

  TProjectNode* Project = nullptr;  // gives the lists of compressors and sound formats
  TOutputSettings Settings;         // the project's settings as the dialog opened
  bool Loading = false;             // false while the controls are filled: the change handlers wait
  std::unique_ptr<TWMFBase> WMF;
  QUuid ProfileGuid;
  QGroupBox* aviSizeBox_;
  QGroupBox* aviFpsBox_;
  QGroupBox* gifSizeBox_;
  QGroupBox* gifFpsBox_;
};

}  // namespace kv
