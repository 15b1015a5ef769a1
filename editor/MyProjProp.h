#pragma once
// The output settings of the project: the output format (AVI through a listed compressor,
// Windows Media by profile, animated GIF), the frame size and rate by preset or typed, the sound
// format and the remark lines. The sizes and the rate are checked before anything is stored;
// Cancel leaves the project as it was, its compressor selection included.
#include <QDialog>
#include <QUuid>
#include <memory>

#include "media/MyForm.h"
#include "platform/KvTypes.h"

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

struct TFrameSizePreset {
  int32_t Id;
  const char* Name;
  int32_t Width;
  int32_t Height;
};
struct TFrameRatePreset {
  int32_t Id;
  const char* Name;
  Extended Fps;
};
extern const TFrameSizePreset kFrameSizePresets[7];
extern const TFrameRatePreset kFrameRatePresets[5];

// The Windows Media profile's sound rate as the project mixes it: the nearest of 44100, 22050
// and 11025 not above it; rates below 11025 stay.
int32_t ProjectRateOfProfile(int32_t rate);

class TProjPropDlg : public QDialog, public TMyForm {
  Q_OBJECT
 public:
  explicit TProjPropDlg(QWidget* owner = nullptr);
  ~TProjPropDlg() override;

  // Fills the controls from project and shows the dialog. True when closed with OK: the values
  // are then stored. Otherwise the project is as it was.
  bool Execute(TProjectNode* project);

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
  void Store();
  // The size and rate panels go into the boxes of the page shown.
  void PlacePanels(int page);
  void RunFormatHandlers();

  TProjectNode* Project = nullptr;
  bool Loading = false;  // false while the controls are filled: the change handlers wait
  std::unique_ptr<TWMFBase> WMF;
  QUuid ProfileGuid;
  QGroupBox* aviSizeBox_;
  QGroupBox* aviFpsBox_;
  QGroupBox* gifSizeBox_;
  QGroupBox* gifFpsBox_;
};

}  // namespace kv
