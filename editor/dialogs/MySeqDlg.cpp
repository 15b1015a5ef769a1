/*
 * Exports the project's frames as a numbered JPG or BMP sequence into a subfolder. The constructor
 * builds the controls and reads the last choices from the registry, and Setup must then supply the
 * link, timeline and project. OK checks the folder and existing files, installs the link's OnFrame
 * and OnPlayEnd hooks and starts playing. Each frame then arrives in SaveFrame to be encoded and
 * written, and the end of playing reaches Finish, which reports any shortfall and closes. Cancel,
 * Escape and the close box all go through bCancelClick, which acts as Stop while hooks are
 * installed; the destructor stores the choices.
 */
#include "editor/dialogs/MySeqDlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "editor/base/EditorSettings.h"
#include "editor/base/FormControls.h"
#include "editor/timeline/MyTimeline.h"
#include "media/MyCommonParams.h"
#include "media/MyRegistry.h"
#include "platform/Application.h"
#include "platform/Bitmap.h"
#include "platform/BmpWriter.h"
#include "platform/FileWrites.h"
#include "platform/Jpeg.h"
#include "platform/ScopeExit.h"
#include "platform/Ui.h"
#include "project/MyExport.h"
#include "project/MyProjNode.h"

namespace kv {

namespace {

// Value names under kSecExportBitmap, except kValClipDir, which is kept under kSecRecents as the
// shared recent clip folder.
const QString kValOutputDirectory = QStringLiteral("Output directory");
const QString kValFromStart = QStringLiteral("From start");
const QString kValBackToCurrent = QStringLiteral("Back to current");
const QString kValOpenTarget = QStringLiteral("Open target");
const QString kValClipDir = QStringLiteral("ClipDir");
// Characters a folder name may not hold here.
const QString kNotInFolderNames = QStringLiteral("`~!@#$%^&*()+{}[]|\\/\"':;<>,.");

// The first file in folder that an export from frame first to the end of the project would write
// and that the project uses; empty when there is none. Only a file that is there can be in use,
// so the folder is listed once rather than each frame's file looked up.
QString usedTarget(TProjectNode& project, const QString& folder, int32_t first, int32_t step,
                   uint8_t format) {
  // System and hidden files are listed too, so they count as present.
  const QStringList present =
      QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
  // An empty folder holds nothing, so nothing in it can be in use.
  if (present.isEmpty()) return QString();
  const QSet<QString> there(present.begin(), present.end());
  const TFileSet used = project.UsedFiles(true);
  // Same count as bOKClick's TotalFiles: with 100 frames, first 30 and step 10, frames is 70 and
  // files is (70 + 9) / 10 = 7; with step 0, files is 70.
  const int32_t frames = std::max(0, project.GetFrameCount() - first);
  const int32_t files = step > 0 ? (frames + step - 1) / step : frames;
  for (int32_t i = 0; i < files; ++i) {
    // Numbering must match SaveFrame: with a step the files count 1, 2, 3…, otherwise each file
    // carries its frame number.
    const QString file = SequenceFileName(folder, step > 0, step > 0 ? i + 1 : first + i, format);
    if (there.contains(QFileInfo(file).fileName()) && used.Contains(file)) return file;
  }
  return QString();
}

}  // namespace

// Maps the slider position (1..24) to a JPEG quality: the default 16 gives 80, 1 gives 5, and 20
// and above are clamped to 100.
int JpegQualityOf(int position) {
  return std::clamp(position * 5, 1, 100);
}

// Numbers up to 999999 get 6 digits, larger ones 8; "frame" is prefixed only for a complete
// sequence, and the folder is prefixed unchanged.
QString SequenceFileName(const QString& folder, bool skipping, int32_t number, uint8_t format) {
  const int32_t digits = number > 999999 ? 8 : 6;
  return folder + (skipping ? QString() : QStringLiteral("frame")) + ZeroPad(number, digits) +
         (format == 0 ? QStringLiteral(".jpg") : QStringLiteral(".bmp"));
}

TSeqDlg::TSeqDlg(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("SeqDlg"));
  setWindowTitle(QStringLiteral("Export as bitmap sequence"));
  auto* v = new QVBoxLayout(this);
  // Gives each control the object name the form code uses for it.
  const auto named = [](QWidget* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
  };

  auto* location = new QGroupBox(QStringLiteral("Output location"), this);
  auto* locationRow = new QHBoxLayout(location);
  eDir = static_cast<QLineEdit*>(named(new QLineEdit(location), "eDir"));
  SpeedButton1 = static_cast<QPushButton*>(
      named(new QPushButton(QStringLiteral("Set"), location), "SpeedButton1"));
  locationRow->addWidget(eDir, 1);
  // A long folder widens the dialog rather than showing only its end.
  keepTextWhole(eDir, 320);
  locationRow->addWidget(SpeedButton1);
  v->addWidget(location);

  auto* sub = new QGroupBox(QStringLiteral("Subdirectory name: "), this);
  auto* subRow = new QHBoxLayout(sub);
  eFolderName = static_cast<QLineEdit*>(named(new QLineEdit(sub), "eFolderName"));
  subRow->addWidget(eFolderName);
  v->addWidget(sub);

  auto* formatRow = new QHBoxLayout;
  cbFormat = static_cast<QComboBox*>(named(new QComboBox(this), "cbFormat"));
  cbFormat->addItems({QStringLiteral("Compressed (JPG)"), QStringLiteral("Uncompressed (BMP)")});
  cbFormat->setCurrentIndex(0);
  formatRow->addWidget(cbFormat);
  formatRow->addWidget(new QLabel(QStringLiteral("Quality:"), this));
  formatRow->addWidget(new QLabel(QStringLiteral("Rough, small"), this));
  tbCompress = static_cast<QSlider*>(named(new QSlider(Qt::Horizontal, this), "tbCompress"));
  // Range 1..24 keeps JpegQualityOf inside 5..100; only the JPG format enables it.
  tbCompress->setRange(1, 24);
  tbCompress->setValue(16);
  formatRow->addWidget(tbCompress, 1);
  formatRow->addWidget(new QLabel(QStringLiteral("Fine, large"), this));
  v->addLayout(formatRow);

  auto* sample = new QGroupBox(QStringLiteral("Sample :"), this);
  sample->setObjectName(QStringLiteral("rgSample"));
  auto* sampleGrid = new QGridLayout(sample);
  rbComplete = static_cast<QRadioButton*>(
      named(new QRadioButton(QStringLiteral("complete"), sample), "rbComplete"));
  rbSkip = static_cast<QRadioButton*>(named(
      new QRadioButton(QStringLiteral("Skip every ...                frames"), sample), "rbSkip"));
  seSkip = static_cast<QSpinBox*>(named(new QSpinBox(sample), "seSkip"));
  // A step below 2 would keep every frame, so the least skip is 2; the spin box's enabled state,
  // not its value, is what OK reads as "skipping".
  seSkip->setRange(2, 1000);
  seSkip->setValue(10);
  seSkip->setEnabled(false);
  rbComplete->setChecked(true);
  sampleGrid->addWidget(rbComplete, 0, 0);
  sampleGrid->addWidget(rbSkip, 1, 0);
  sampleGrid->addWidget(seSkip, 1, 1);
  v->addWidget(sample);

  auto* start = new QGroupBox(QStringLiteral("Starting point "), this);
  start->setObjectName(QStringLiteral("rgStartingPoint"));
  auto* startCol = new QVBoxLayout(start);
  rbFromStart = static_cast<QRadioButton*>(
      named(new QRadioButton(QStringLiteral("Begin from the movie starting point"), start),
            "rbFromStart"));
  rbFromCurrent = static_cast<QRadioButton*>(named(
      new QRadioButton(QStringLiteral("Begin from the current position"), start), "rbFromCurrent"));
  startCol->addWidget(rbFromStart);
  startCol->addWidget(rbFromCurrent);
  v->addWidget(start);

  cbBack = static_cast<QCheckBox*>(
      named(new QCheckBox(QStringLiteral("Back to current position when finish"), this), "cbBack"));
  cbOpenTarget = static_cast<QCheckBox*>(named(
      new QCheckBox(QStringLiteral("Open destination folder when finish"), this), "cbOpenTarget"));
  v->addWidget(cbBack);
  v->addWidget(cbOpenTarget);
  lbProgress =
      static_cast<QLabel*>(named(new QLabel(QStringLiteral("Files Written:"), this), "lbProgress"));
  lbTime = static_cast<QLabel*>(
      named(new QLabel(QStringLiteral("Estimated time left:..."), this), "lbTime"));
  lbProgress->hide();
  lbTime->hide();
  v->addWidget(lbProgress);
  v->addWidget(lbTime);

  auto* buttons = new QDialogButtonBox(this);
  bOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::ActionRole);
  bOK->setObjectName(QStringLiteral("bOK"));
  bCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::ActionRole);
  bCancel->setObjectName(QStringLiteral("bCancel"));
  v->addWidget(buttons);

  // Every handler runs inside guarded, so failures surface there rather than escaping into the Qt
  // event loop.
  connect(bOK, &QPushButton::clicked, this, [this] { guarded([&] { bOKClick(); }); });
  connect(bCancel, &QPushButton::clicked, this, [this] { guarded([&] { bCancelClick(); }); });
  connect(SpeedButton1, &QPushButton::clicked, this,
          [this] { guarded([&] { SpeedButton1Click(); }); });
  connect(eFolderName, &QLineEdit::textEdited, this,
          [this] { guarded([&] { eFolderNameChange(); }); });
  // Index 0 is JPG and 1 is BMP; the index is stored as Link->Format and passed to
  // SequenceFileName.
  connect(cbFormat, &QComboBox::currentIndexChanged, this,
          [this] { guarded([&] { rgFormatClick(); }); });
  for (QRadioButton* r : {rbComplete, rbSkip})
    connect(r, &QRadioButton::toggled, this, [this] { guarded([&] { rgSampleClick(); }); });

  TMyRegistry& reg = MyRegistry();
  eDir->setText(reg.ReadString(kSecExportBitmap, kValOutputDirectory, QString()));
  // The user's own folder, never the program's.
  if (eDir->text().isEmpty() || !QDir(eDir->text()).exists())
    eDir->setText(UserDataFolder() + QStringLiteral("Clips/"));
  (reg.ReadBool(kSecExportBitmap, kValFromStart, true) ? rbFromStart : rbFromCurrent)
      ->setChecked(true);
  cbBack->setChecked(reg.ReadBool(kSecExportBitmap, kValBackToCurrent, false));
  cbOpenTarget->setChecked(reg.ReadBool(kSecExportBitmap, kValOpenTarget, true));
  // A time-stamped subfolder name gives each export a fresh folder by default.
  eFolderName->setText(TimeStampText(ui().now()));
}

// Stores the choices for the next export; the target folder is opened only if an export actually
// started.
TSeqDlg::~TSeqDlg() {
  TMyRegistry& reg = MyRegistry();
  reg.WriteString(kSecExportBitmap, kValOutputDirectory, eDir->text());
  reg.WriteBool(kSecExportBitmap, kValFromStart, rbFromStart->isChecked());
  reg.WriteBool(kSecExportBitmap, kValBackToCurrent, cbBack->isChecked());
  reg.WriteBool(kSecExportBitmap, kValOpenTarget, cbOpenTarget->isChecked());
  if (ran_ && cbOpenTarget->isChecked())
    ExploreFolder(NormalizePath(eDir->text() + QLatin1Char('/') + eFolderName->text()));
}

void TSeqDlg::Setup(TSequenceLink* link, TTimeline* timeline, TProjectNode* project) {
  Link = link;
  Timeline = timeline;
  Project = project;
}

// "Running" means the OnFrame hook is installed; bOKClick sets it, and Finish and bOKClick's
// ScopeExit clear it.
bool TSeqDlg::Running() const {
  return Link && Link->OnFrame;
}

// Strips every forbidden character and beeps only when something was removed, e.g. "a.b" becomes
// "ab"; textEdited fires only on user edits, so setText here does not re-enter.
void TSeqDlg::eFolderNameChange() {
  QString text = eFolderName->text();
  const qsizetype before = text.size();
  text.removeIf([](QChar c) { return kNotInFolderNames.contains(c); });
  if (text.size() == before) return;
  eFolderName->setText(text);
  ui().beep();
}

void TSeqDlg::SpeedButton1Click() {
  QString folder = eDir->text();
  // An empty field starts the folder chooser at the recently used clip folder.
  if (folder.isEmpty()) folder = MyRegistry().ReadString(kSecRecents, kValClipDir, QString());
  if (!ui().selectFolder(QStringLiteral("Output location"), folder) || folder.isEmpty()) return;
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  eDir->setText(folder);
  MyRegistry().WriteString(kSecRecents, kValClipDir, folder);
}

void TSeqDlg::rgFormatClick() {
  tbCompress->setEnabled(cbFormat->currentIndex() == 0);
}

void TSeqDlg::rgSampleClick() {
  seSkip->setEnabled(rbSkip->isChecked());
}

void TSeqDlg::bOKClick() {
  // A second OK while exporting, or a dialog without Setup, does nothing.
  if (Running() || !Link || !Timeline || !Project) return;
  eDir->setText(eDir->text().trimmed());
  if (eDir->text().isEmpty()) {
    ui().showMessage(QStringLiteral("Output location is empty"));
    return;
  }
  eFolderName->setText(eFolderName->text().trimmed());
  if (eFolderName->text().isEmpty()) {
    ui().showMessage(QStringLiteral("Subdirectory name is empty"));
    return;
  }
  const QString path = NormalizePath(eDir->text() + QLatin1Char('/') + eFolderName->text());
  if (!QDir(path).exists()) {
    if (ui().messageBox(
            QStringLiteral("Folder ") + path + QStringLiteral(" does not exists. Create first?"),
            QStringLiteral("Confirmation"), MsgButtons::OkCancel, MsgType::Question) != mrOk)
      return;
    if (!QDir().mkpath(path)) {
      ui().showMessage(QStringLiteral("Can not create folder ") + path);
      return;
    }
  }
  // The first frame and the step given here must equal what SaveFrame will use, or the in-use
  // check would test other files.
  const QString used =
      usedTarget(*Project, path, rbFromStart->isChecked() ? 0 : Timeline->FramePos(),
                 seSkip->isEnabled() ? seSkip->value() : 0, uint8_t(cbFormat->currentIndex()));
  if (!used.isEmpty()) {
    ui().showMessage(used + QStringLiteral(" is in use."));
    return;
  }
  // Remembered for "Back to current position" in Closing.
  OriginalFrame = Timeline->FramePos();
  if (rbFromStart->isChecked()) Timeline->SetFramePos(0);
  firstFrame_ = Timeline->FramePos();
  // One below the first frame, so SaveFrame's frame <= lastFrame_ test lets the first frame
  // through.
  lastFrame_ = firstFrame_ - 1;
  lbProgress->show();
  FilesWritten = 0;
  FileIndex = 0;
  failed_ = false;
  stopAsked_ = false;
  ran_ = true;
  Link->Folder = path;
  Link->Format = uint8_t(cbFormat->currentIndex());
  Link->Step = seSkip->isEnabled() ? seSkip->value() : 0;
  bCancel->setText(QStringLiteral("Stop"));
  FrameCount = Project->GetFrameCount();
  const int32_t frames = std::max(0, FrameCount - firstFrame_);
  TotalFiles = Link->Step > 0 ? (frames + Link->Step - 1) / Link->Step : frames;
  lbProgress->setText(QStringLiteral("Files Written: 0 of %1").arg(TotalFiles));
  StartTime = DateTimeToDays(ui().now());

  // Everything but Stop is off while the frames are written.
  QList<QWidget*> wereEnabled;
  // bCancel and its ancestors stay enabled so Stop works; only widgets enabled now are collected,
  // so ones already off (such as seSkip) stay off afterwards.
  for (QWidget* w : findChildren<QWidget*>())
    if (w->isEnabled() && w != bCancel && !w->isAncestorOf(bCancel) && !w->isWindow())
      wereEnabled << w;
  for (QWidget* w : wereEnabled) w->setEnabled(false);
  bCancel->setEnabled(true);
  // The hooks go however playing ends.
  ScopeExit restore([this, wereEnabled] {
    Link->OnFrame = nullptr;
    Link->OnPlayEnd = nullptr;
    for (QWidget* w : wereEnabled) w->setEnabled(true);
  });
  Link->OnFrame = [this](int32_t frame, const TBitmap& picture) { SaveFrame(frame, picture); };
  Link->OnPlayEnd = [this](const QString& failure) { Finish(failure); };
  // Without PlayControl nothing plays, and no frames arrive.
  if (Link->PlayControl) Link->PlayControl(true);
}

// Called per played frame; repeated, backward or out-of-range frames are dropped.
void TSeqDlg::SaveFrame(int32_t frame, const TBitmap& picture) {
  if (!Running() || failed_) return;
  // The end position shows the last frame once more: it is no frame.
  if (frame <= lastFrame_ || frame < firstFrame_ || frame >= FrameCount) return;
  // Set before the step test so that Finish sees progress even through skipped frames.
  lastFrame_ = frame;
  int32_t number = frame;
  if (Link->Step != 0) {
    // With first 30 and step 10, frames 30, 40, 50 are written as files 1, 2, 3, and frame 35 is
    // dropped.
    if ((frame - firstFrame_) % Link->Step != 0) return;
    number = ++FileIndex;
  }
  const QString file = SequenceFileName(Link->Folder, Link->Step != 0, number, Link->Format);
  // One buffer is reused across frames rather than allocated per frame.
  QByteArray& bytes = frameBytes_;
  if (Link->Format == 0) {
    if (!jpeg_.encode(picture, bytes, JpegQualityOf(tbCompress->value()))) {
      FailWrite(WriteFailedText(file, jpeg_.errorText()));
      return;
    }
  } else {
    bytes = encodeBmp24(picture);
  }
  // Recreates the folder if it was removed during the export.
  if (!QDir(Link->Folder).exists()) QDir().mkpath(Link->Folder);
  QString why;
  if (!saveWholeFile(file, bytes, why)) {
    FailWrite(WriteFailedText(file, why));
    return;
  }
  ++FilesWritten;
  lbProgress->setText(QStringLiteral("Files Written: %1 of %2").arg(FilesWritten).arg(TotalFiles));
  // After 10 files, elapsed days per file times the files left: 20 files in 0.001 days of 80 total
  // gives 0.001 / 20 × 60 = 0.003 days.
  if (FilesWritten > 10) {
    const Extended estimate =
        (DateTimeToDays(ui().now()) - StartTime) / FilesWritten * (TotalFiles - FilesWritten);
    lbTime->setText(QStringLiteral("Estimated time left: ") + DurationText(estimate));
    lbTime->show();
  }
  // Lets a Stop click and repaints be handled between frames.
  ui().processMessages();
}

// failed_ makes SaveFrame ignore later frames and keeps Finish from reporting again.
void TSeqDlg::FailWrite(const QString& why) {
  failed_ = true;
  ui().showMessage(why + QStringLiteral(" ") +
                   QStringLiteral("%1 files were written.").arg(FilesWritten));
  if (Link->PlayControl) Link->PlayControl(false);
}

// Clears the hooks first, so Running is false and Closing may move the timeline back.
void TSeqDlg::Finish(const QString& failure) {
  Link->OnFrame = nullptr;
  Link->OnPlayEnd = nullptr;
  // Playing that ended before the project's last frame left files out: the user hears why
  // (a failed write has said so already).
  if (!failed_ && lastFrame_ < FrameCount - 1) {
    failed_ = true;
    const QString written =
        QStringLiteral("%1 of %2 files were written.").arg(FilesWritten).arg(TotalFiles);
    const QString at = QString::number(lastFrame_ + 1);
    if (!failure.isEmpty())
      ui().showMessage(QStringLiteral("The export stopped at frame ") + at + QStringLiteral(": ") +
                       failure + QStringLiteral(". ") + written);
    else if (stopAsked_)
      ui().showMessage(QStringLiteral("The export was stopped at frame ") + at +
                       QStringLiteral(". ") + written);
    else
      ui().showMessage(QStringLiteral("The export stopped at frame ") + at +
                       QStringLiteral(", before the end of the project. ") + written);
  }
  Closing();
  // mrAbort tells the caller the sequence is incomplete.
  done(failed_ ? mrAbort : mrOk);
}

// Returns to the position saved on OK only after an export has run and stopped, and only when
// asked to.
void TSeqDlg::Closing() {
  if (!Running() && cbBack->isChecked() && Timeline && ran_ &&
      Timeline->FramePos() != OriginalFrame)
    Timeline->SetFramePos(OriginalFrame);
}

// While exporting, Cancel means Stop: playing is asked to end, and the dialog stays open until
// Finish closes it.
void TSeqDlg::bCancelClick() {
  if (Running()) {
    stopAsked_ = true;
    if (Link->PlayControl) Link->PlayControl(false);
    return;
  }
  Closing();
  done(mrCancel);
}

// Escape takes the same path as Cancel, so it too only stops a running export.
void TSeqDlg::reject() {
  guarded([&] { bCancelClick(); });
}

// The close box cannot close the dialog mid-export; it is refused and treated as Stop.
void TSeqDlg::closeEvent(QCloseEvent* e) {
  if (Running()) {
    e->ignore();
    guarded([&] { bCancelClick(); });
    return;
  }
  Closing();
  QDialog::closeEvent(e);
}

}  // namespace kv
