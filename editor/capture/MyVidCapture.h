#pragma once
// "Analog video capture": the live picture of a capture device and the controls to record it,
// with sound when asked, into an uncompressed AVI file in the "Capture" folder of the user's data
// folder. Still pictures go to the same folder as 24-bit bitmaps.
#include <QDialog>
#include <QList>
#include <QString>
#include <functional>

#include "media/MyForm.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStatusBar;

namespace kv {

class TVideoCap;
struct TVideoHeader;

// The folder captures go to, with a trailing "/".
QString CaptureFolder();

// What Start says when the chosen device has gone away since it was opened.
inline const QString kDriverLost = QStringLiteral(
    "Driver not Open\nThe capture device is not connected any more. Connect it and choose it "
    "again with \"Video Driver...\".");

class TVidCapture : public QDialog, public TMyForm {
  Q_OBJECT
 public:
  // Opens the first driver and starts its preview when there is one.
  explicit TVidCapture(QWidget* parent = nullptr);
  ~TVidCapture() override;  // closes the driver

  void BtDriverClick();
  void BtFormatClick();
  void BTCompressClick();
  void sbStartClick();
  void sbStillClick();
  void seFPSChange();
  void cbRecordAudioClick();
  bool IsCapturing() const { return capturing_; }
  // Whether a file is used by the open project (its clips, sounds, sub-projects, the project
  // file). Start and a still refuse such a file as in use rather than write over it; the owner
  // installs it.
  std::function<bool(const QString& fileName)> FileInUse;
  // The file of the capture under way or just finished.
  QString CaptureFile() const { return file_; }
  QString StatusText(int panel) const;

  TVideoCap* VideoCap1;
  QLabel* PNoAvailable;
  QWidget* pButtons;  // what is disabled while capturing
  QPushButton* BtDriver;
  QPushButton* Btformat;
  QPushButton* BTCompress;
  QSpinBox* seFPS;
  QLineEdit* EdFile;
  QCheckBox* cbRecordAudio;
  QCheckBox* cbPlayResult;
  QPushButton* sbStart;
  QPushButton* sbStill;
  QStatusBar* StatusBar1;

 public slots:
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void Start();
  void Stop();
  void UpdateNoDriverPanel();
  void VideoCap1VideoStream(const TVideoHeader& header);
  void SetStatus(int panel, const QString& text);

  bool capturing_ = false;
  QString file_;
  QList<QLabel*> panels_;
};

}  // namespace kv
