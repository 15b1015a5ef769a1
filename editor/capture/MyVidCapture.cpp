/*
 * Implements the capture window: a fixed-size TVideoCap preview, controls for driver, format,
 * frame rate, file name and sound, Start/Stop and still buttons, and a four-panel status bar.
 * Every button handler runs inside guarded. Start checks the driver, the name and the target file
 * in the capture folder, forces a 24-bit uncompressed format and starts TVideoCap. The Stop button
 * and TVideoCap's end callback both end a capture through Stop, and done ends it quietly. The
 * stream callback fills the status panels with time, frames and dropped frames.
 */
#include "editor/capture/MyVidCapture.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QVBoxLayout>

#include "editor/base/FormControls.h"
#include "editor/capture/CapDrvSelect.h"
#include "editor/capture/Videocap.h"
#include "media/MyCommonParams.h"
#include "platform/Application.h"
#include "platform/ScopeExit.h"
#include "platform/Ui.h"
#include "project/MyExport.h"

namespace kv {

namespace {

constexpr int kPreviewWidth = 320;
constexpr int kPreviewHeight = 240;

QPushButton* button(QWidget* parent, const char* name, const QString& caption) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(QLatin1String(name));
  return b;
}

QCheckBox* checkBox(QWidget* parent, const char* name, const QString& caption) {
  auto* c = new QCheckBox(caption, parent);
  c->setObjectName(QLatin1String(name));
  return c;
}

// The designed width of a status panel: the last one shows the file.
int panelWidth(int panel) {
  return panel == 3 ? 160 : 90;
}

QString newCaptureName() {
  // A fresh name is made at construction and after every stop, so captures do not overwrite one
  // another.
  return TimeStampText() + QStringLiteral(".avi");
}

// A name the user typed for the capture file: a plain file name, no folders.
bool isPlainFileName(const QString& name) {
  // Rejects "." and "..", and any slash or backslash, so the folder plus the name stays inside the
  // capture folder. For example, "a.avi" passes, while "sub/a.avi" and ".." are refused.
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

}  // namespace

QString CaptureFolder() {
  // Both captures and still pictures go here. Start and sbStillClick create the folder when it is
  // needed.
  return UserDataFolder() + QStringLiteral("Capture/");
}

TVidCapture::TVidCapture(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("VidCapture"));
  setWindowTitle(QStringLiteral("Analog video capture"));

  VideoCap1 = new TVideoCap(this);
  VideoCap1->setObjectName(QStringLiteral("VideoCap1"));
  VideoCap1->setFixedSize(kPreviewWidth, kPreviewHeight);
  // Any picture size fills the preview area, in its own proportions.
  VideoCap1->SetPreviewScaleToWindow(true);
  VideoCap1->SetPreviewScaleProportional(true);
  // A child of the preview that covers all of it. It is shown only while no driver is open.
  PNoAvailable = new QLabel(QStringLiteral("   Video capture driver is not available"), VideoCap1);
  PNoAvailable->setObjectName(QStringLiteral("PNoAvailable"));
  PNoAvailable->setGeometry(0, 0, kPreviewWidth, kPreviewHeight);
  PNoAvailable->setAutoFillBackground(true);
  // On the preview's black, in white: readable.
  QPalette notice = PNoAvailable->palette();
  notice.setColor(QPalette::WindowText, Qt::white);
  PNoAvailable->setPalette(notice);
  PNoAvailable->hide();

  pButtons = new QWidget(this);
  pButtons->setObjectName(QStringLiteral("pButtons"));
  BtDriver = button(pButtons, "BtDriver", QStringLiteral("Video Driver..."));
  Btformat = button(pButtons, "Btformat", QStringLiteral("Video Format..."));
  BTCompress = button(pButtons, "BTCompress", QStringLiteral("Compression..."));
  // Capture devices here come without compression dialogs of their own: captures are
  // uncompressed.
  BTCompress->setEnabled(false);
  seFPS = new QSpinBox(pButtons);
  seFPS->setObjectName(QStringLiteral("seFPS"));
  // What the capture allows: one frame a second up to thirty.
  seFPS->setRange(1, 30);
  EdFile = new QLineEdit(pButtons);
  EdFile->setObjectName(QStringLiteral("EdFile"));
  cbRecordAudio = checkBox(pButtons, "cbRecordAudio", QStringLiteral("Include audio"));
  cbPlayResult = checkBox(pButtons, "cbPlayResult", QStringLiteral("Play result"));
  auto* grid = new QGridLayout(pButtons);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(BtDriver, 0, 0, 1, 2);
  grid->addWidget(Btformat, 1, 0, 1, 2);
  grid->addWidget(BTCompress, 2, 0, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Output framerate:"), pButtons), 3, 0);
  grid->addWidget(seFPS, 3, 1);
  grid->addWidget(new QLabel(QStringLiteral("Output filename:"), pButtons), 4, 0, 1, 2);
  grid->addWidget(EdFile, 5, 0, 1, 2);
  grid->addWidget(cbRecordAudio, 6, 0, 1, 2);
  grid->addWidget(cbPlayResult, 7, 0, 1, 2);

  sbStart = button(this, "sbStart", QStringLiteral("Start"));
  sbStill = button(this, "sbStill", QStringLiteral("Still picture"));
  auto* side = new QVBoxLayout;
  side->addWidget(pButtons);
  side->addStretch(1);
  side->addWidget(sbStill);
  side->addWidget(sbStart);
  auto* top = new QHBoxLayout;
  top->addWidget(VideoCap1, 0, Qt::AlignTop);
  top->addLayout(side);

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setSizeGripEnabled(false);
  // Panels 0 to 3 show time, frames, dropped frames and the file. Only the last one stretches.
  for (int i = 0; i < 4; ++i) {
    auto* panel = new QLabel(StatusBar1);
    panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    StatusBar1->addWidget(panel, i == 3 ? 1 : 0);
    panel->setMinimumWidth(panelWidth(i));
    panels_ << panel;
  }
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(StatusBar1);

  // One helper connects each button to its handler, wrapping the call in guarded as the spin box
  // and check box below are wrapped.
  auto click = [this](QPushButton* b, void (TVidCapture::*handler)()) {
    connect(b, &QPushButton::clicked, this,
            [this, handler] { guarded([&] { (this->*handler)(); }); });
  };
  click(BtDriver, &TVidCapture::BtDriverClick);
  click(Btformat, &TVidCapture::BtFormatClick);
  click(BTCompress, &TVidCapture::BTCompressClick);
  click(sbStart, &TVidCapture::sbStartClick);
  click(sbStill, &TVidCapture::sbStillClick);
  connect(seFPS, &QSpinBox::valueChanged, this, [this] { guarded([this] { seFPSChange(); }); });
  connect(cbRecordAudio, &QCheckBox::clicked, this,
          [this] { guarded([this] { cbRecordAudioClick(); }); });

  VideoCap1->OnVideoStream = [this](TVideoCap*, const TVideoHeader& h) { VideoCap1VideoStream(h); };
  VideoCap1->OnError = [this](TVideoCap*, int32_t, const QString& text) {
    ui().showMessage(text);
    // A device that went away is closed by now: the window shows it is missing.
    UpdateNoDriverPanel();
  };
  // A capture that ended by itself (its time limit, a full disk, a lost device) ends here too.
  VideoCap1->OnStatusCallback = [this](TVideoCap*, int32_t id, const QString&) {
    // Acts only while this window still counts itself as capturing, so a stop already made is not
    // repeated.
    if (id == kCapStatusEnd && capturing_) Stop();
  };

  // FormCreate
  capturing_ = false;
  // The first driver is selected, but it is opened and previewed only when one exists.
  VideoCap1->SetDriverIndex(0);
  VideoCap1->SetCapTimeLimit(65000);
  if (VideoCap1->HasDriver())
    guarded([this] {
      VideoCap1->SetDriverOpen(true);
      VideoCap1->SetVideoPreview(true);
    });
  EdFile->setText(newCaptureName());
  // setValue emits valueChanged, so seFPSChange writes the same rate back. setChecked does not
  // emit clicked, so SetCapAudio is not called here.
  seFPS->setValue(VideoCap1->FrameRate());
  cbRecordAudio->setChecked(VideoCap1->CapAudio());
  UpdateNoDriverPanel();
}

TVidCapture::~TVidCapture() {
  // The callbacks are cleared before the driver index is changed, so nothing the driver reports
  // can reach a window being destroyed.
  VideoCap1->OnVideoStream = nullptr;
  VideoCap1->OnError = nullptr;
  VideoCap1->OnStatusCallback = nullptr;
  VideoCap1->SetDriverIndex(-1);
}

void TVidCapture::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  UpdateNoDriverPanel();
}

void TVidCapture::done(int result) {
  // Closing the window ends a capture under way; its file is complete.
  if (capturing_) {
    capturing_ = false;
    VideoCap1->StopCapture();
    pButtons->setEnabled(true);
    sbStart->setText(QStringLiteral("Start"));
  }
  QDialog::done(result);
}

void TVidCapture::UpdateNoDriverPanel() {
  // Format and Still need an open driver. Start needs only that a driver exists, or a capture is
  // running to be stopped.
  PNoAvailable->setVisible(!VideoCap1->DriverOpen());
  Btformat->setEnabled(VideoCap1->DriverOpen());
  sbStill->setEnabled(VideoCap1->DriverOpen());
  // Without any driver there is nothing to start; a driver that went away says so on Start.
  sbStart->setEnabled(capturing_ || VideoCap1->HasDriver());
}

QString TVidCapture::StatusText(int panel) const {
  return panel >= 0 && panel < panels_.size() ? panels_[panel]->text() : QString();
}

void TVidCapture::SetStatus(int panel, const QString& text) {
  if (panel < 0 || panel >= panels_.size()) return;
  // A long path widens the window rather than losing its end.
  setTextWhole(panels_[panel], text, panelWidth(panel));
}

void TVidCapture::BtDriverClick() {
  // A driver index below zero preselects the first line.
  TDlgCapDrvSelect dlg(TVideoCap::DriverList(), std::max(0, VideoCap1->DriverIndex()), this);
  // The panel is refreshed on every way out, including Cancel and an open that throws.
  const ScopeExit update([this] { UpdateNoDriverPanel(); });
  // A cancelled dialog or an empty driver list changes nothing.
  if (ui().execModal(dlg) != mrOk || dlg.Selected() < 0) return;
  VideoCap1->SetDriverIndex(dlg.Selected());
  VideoCap1->SetDriverOpen(true);
  VideoCap1->SetVideoPreview(true);
}

void TVidCapture::BtFormatClick() {
  VideoCap1->DlgVideoFormat();
  if (VideoCap1->DriverOpen()) VideoCap1->SetVideoPreview(true);
}

void TVidCapture::BTCompressClick() {
  VideoCap1->DlgVideoCompression();
}

void TVidCapture::seFPSChange() {
  VideoCap1->SetFrameRate(uint16_t(seFPS->value()));
}

void TVidCapture::cbRecordAudioClick() {
  VideoCap1->SetCapAudio(cbRecordAudio->isChecked());
}

void TVidCapture::sbStartClick() {
  if (capturing_) {
    Stop();
    return;
  }
  Start();
}

void TVidCapture::Start() {
  if (!VideoCap1->DriverOpen()) {
    // A driver that exists but is not open has gone away. With no driver at all, the no-driver
    // message is shown instead.
    ui().showMessage(VideoCap1->HasDriver() ? kDriverLost : ENoDriverException().message());
    return;
  }
  const QString name = EdFile->text().trimmed();
  if (!isPlainFileName(name)) {
    ui().showMessage(QStringLiteral("The output filename must be a file name without a folder."));
    return;
  }
  const QString folder = CaptureFolder();
  // mkpath succeeds when the folder already exists, so only a failure to create it stops the
  // start.
  if (!QDir().mkpath(folder)) {
    ui().showMessage(QStringLiteral("Can not create ") + folder);
    return;
  }
  const QString file = folder + name;
  // A file the project uses is in use even though nothing holds it open: recording over it
  // would change the project behind its back.
  if (QFileInfo::exists(file) && ((FileInUse && FileInUse(file)) || !DeleteToRecycleBin(file))) {
    // Also reached when an old file the project does not use could not be moved to the recycle
    // bin.
    ui().showMessage(file + QStringLiteral(" is in use."));
    return;
  }
  BitmapInfoHeader format = VideoCap1->GetVideoFormat();
  // Captures always use 24-bit uncompressed frames, whatever the device was set to; the size is
  // kept.
  format.biBitCount = 24;
  format.biCompression = 0;
  VideoCap1->SetVideoFormat(format);
  VideoCap1->SetVideoFileName(file);
  if (!VideoCap1->StartCapture()) {
    const QString why = VideoCap1->CaptureError();
    ui().showMessage(QStringLiteral("Can not create ") + file +
                     (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
    return;
  }
  file_ = file;
  pButtons->setEnabled(false);
  sbStart->setText(QStringLiteral("Stop"));
  ui().processMessages();
  // Set only once the capture has started, so every early return above leaves the window idle.
  capturing_ = true;
  SetStatus(3, file);
}

void TVidCapture::Stop() {
  // Cleared first, as in done, so the end callback cannot enter Stop a second time.
  capturing_ = false;
  VideoCap1->StopCapture();
  pButtons->setEnabled(true);
  sbStart->setText(QStringLiteral("Start"));
  UpdateNoDriverPanel();
  ui().processMessages();
  ui().showMessage(QStringLiteral("Finish writing capture file ") + file_);
  // file_ still holds the finished file for playback, while EdFile gets a new name for the next
  // capture.
  EdFile->setText(newCaptureName());
  for (int i = 0; i < panels_.size(); ++i) SetStatus(i, QString());
  if (cbPlayResult->isChecked()) PlayInMediaPlayer(file_);
}

void TVidCapture::sbStillClick() {
  const QString folder = CaptureFolder();
  const QString file = folder + TimeStampText() + QStringLiteral(".bmp");
  // The name is checked against the project before the folder is made or anything is saved.
  if (FileInUse && FileInUse(file)) {
    ui().showMessage(file + QStringLiteral(" is in use."));
    return;
  }
  VideoCap1->SetSingleImageFile(file);
  if (!QDir().mkpath(folder)) {
    ui().showMessage(QStringLiteral("Can not create ") + folder);
    return;
  }
  QString why;
  if (!VideoCap1->SaveAsDIB(why)) {
    ui().showMessage(WriteFailedText(file, why));
    return;
  }
  SetStatus(3, file);
}

void TVidCapture::VideoCap1VideoStream(const TVideoHeader& header) {
  int32_t frames = 0, dropped = 0;
  uint32_t elapsedMs = 0;
  // Nothing changes when TVideoCap has no statistics to give.
  if (!VideoCap1->GetCaptureStats(frames, dropped, elapsedMs)) return;
  // Milliseconds are passed on as seconds; for example, 3000 ms becomes 3.0.
  SetStatus(0, FormatTimeMs(Extended(elapsedMs) / 1000));
  SetStatus(1, QStringLiteral("Frame:") + QString::number(frames));
  SetStatus(2, QStringLiteral("Dropped:") + QString::number(dropped));
}

}  // namespace kv
