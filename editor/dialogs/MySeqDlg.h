#pragma once
// The project's frames as numbered JPEG or BMP files in a new folder. The dialog renders nothing
// itself: it plays the project in the main window, from the start or the cursor to the project's
// end, and saves each frame as playback renders it, at the project's frame size (whatever the
// display's zoom), under that frame's number (or, when frames are skipped, under the running
// number of the file). A file that cannot be written stops the export with a message; an export
// that ends before the project's end for any other reason says so too.
#include <QDialog>
#include <QString>
#include <functional>

#include "media/MyForm.h"
#include "platform/Jpeg.h"
#include "platform/KvTypes.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;

namespace kv {

class TBitmap;
class TProjectNode;
class TTimeline;

// How the main window's playback and the picture-sequence export reach each other. The window
// owns it; the hooks are set only while an export runs.
struct TSequenceLink {
  QString Folder;      // the target folder, ending with "/"
  uint8_t Format = 0;  // 0 JPEG, 1 BMP
  // Called by the window with each frame playback has rendered, at the project's size.
  std::function<void(int32_t frame, const TBitmap& picture)> OnFrame;
  // Set by the window: true plays the project (returning when playing ends), false stops it.
  std::function<void(bool play)> PlayControl;
  // Called by the window when playing has ended; failure tells why when an error ended it.
  std::function<void(const QString& failure)> OnPlayEnd;
  int32_t Step = 0;  // 0 saves every frame, else every Step-th
};

inline const QString kSecExportBitmap = QStringLiteral("Export Bitmap");

// The JPEG quality of a position of the quality slider (1 to 24).
int JpegQualityOf(int position);
// The file of a frame: the folder, "frame" and the frame's number (without skipping) or the
// running number (with it), six digits, eight from 1,000,000 on, and the extension.
QString SequenceFileName(const QString& folder, bool skipping, int32_t number, uint8_t format);

class TSeqDlg : public QDialog, public TMyForm {
  Q_OBJECT
 public:
  explicit TSeqDlg(QWidget* owner = nullptr);
  // Writes the settings; opens the target folder when asked to.
  ~TSeqDlg() override;

  void Setup(TSequenceLink* link, TTimeline* timeline, TProjectNode* project);

  // ---- Handlers
  void bOKClick();
  void bCancelClick();
  void SpeedButton1Click();
  void eFolderNameChange();
  void rgFormatClick();
  void rgSampleClick();
  // The hooks of a running export.
  void SaveFrame(int32_t frame, const TBitmap& picture);
  void Finish(const QString& failure);
  bool Running() const;

  // ---- Controls, named as the form names them
  QLineEdit* eDir;
  QPushButton* SpeedButton1;
  QLineEdit* eFolderName;
  QComboBox* cbFormat;
  QSlider* tbCompress;
  QRadioButton* rbComplete;  // the two items of rgSample
  QRadioButton* rbSkip;
  QSpinBox* seSkip;
  QRadioButton* rbFromStart;  // the two items of rgStartingPoint
  QRadioButton* rbFromCurrent;
  QCheckBox* cbBack;
  QCheckBox* cbOpenTarget;
  QLabel* lbProgress;
  QLabel* lbTime;
  QPushButton* bOK;
  QPushButton* bCancel;

  int32_t FilesWritten = 0;
  int32_t TotalFiles = 0;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override;

 private:
  // Ends an export that could not write its file: the hooks go and playing stops.
  void FailWrite(const QString& why);
  void Closing();

  TSequenceLink* Link = nullptr;
  TTimeline* Timeline = nullptr;
  TProjectNode* Project = nullptr;
  int32_t FileIndex = 0;
  int32_t firstFrame_ = 0;  // where playing started
  int32_t lastFrame_ = -1;  // the last frame saved or passed over
  int32_t OriginalFrame = 0;
  int32_t FrameCount = 0;  // of the project, when the export started
  Extended StartTime = 0;  // days
  bool failed_ = false;
  bool stopAsked_ = false;  // the user pressed Stop
  bool ran_ = false;
  // Kept from frame to frame: one encoder and one buffer serve the whole export.
  JpegEncoder jpeg_;
  QByteArray frameBytes_;
};

}  // namespace kv
