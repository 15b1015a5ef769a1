/*
 * Runs a movie export under a progress dialog. Prepare comes first: it keeps the project and the
 * callbacks, asks about the range and the target file, and returns false when the user gives up.
 * Showing the dialog starts a single-shot timer whose Run creates the export, points run_ at it
 * while it executes, and closes the dialog with mrOk only when the export finished. Each frame
 * written comes back through Progress, which moves the bar and labels and updates the estimate and
 * preview. Stop, Escape and the close box all go through BitBtn1Click while run_ is set.
 */
#include "editor/dialogs/MyExportProgress.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "media/MyAVICompress.h"
#include "media/MyAudioCodec.h"
#include "media/MyCommonParams.h"
#include "media/MyRegistry.h"
#include "platform/Application.h"
#include "platform/Numbers.h"
#include "platform/Ui.h"
#include "project/MyExport.h"

namespace kv {

namespace {

const QString kConfirmation = QStringLiteral("Confirmation");
const QString kValShowImages = QStringLiteral("Show Images");
const QString kValPlayResult = QStringLiteral("Play result");

// The project's two stop points as frames, the earlier first. False unless there are two.
bool StopRange(TProjectNode& project, int32_t& first, int32_t& last) {
  if (project.Pegs.Count() != 2) return false;
  const Extended fps = project.GetFPS();
  const Extended a = project.Pegs.Get(0)->GetTime(), b = project.Pegs.Get(1)->GetTime();
  first = Round(fps * std::min(a, b));
  last = Round(fps * std::max(a, b));
  return true;
}

}  // namespace

// Only a dot fourth from the end counts. "clip.avi" with "wmv" gives "clip.wmv", but "a.b.mpeg"
// gives "a.b.mpeg.wmv" and "movie" gives "movie.wmv".
QString ProposedExportName(const QString& fileName, const QString& extension) {
  if (fileName.isEmpty()) return QString();
  QString name = fileName;
  if (name.size() >= 4 && name[name.size() - 4] == QLatin1Char('.')) name.chop(4);
  return name + QLatin1Char('.') + extension;
}

TExportProgress::TExportProgress(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("ExportProgress"));
  setWindowTitle(QStringLiteral("Export progress"));
  auto* v = new QVBoxLayout(this);
  const auto label = [this](const char* name, const QString& text) {
    auto* l = new QLabel(text, this);
    l->setObjectName(QString::fromLatin1(name));
    return l;
  };
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  // The range is 0 to 1 until Run knows how many frames will be written.
  ProgressBar1->setRange(0, 1);
  ProgressBar1->setValue(0);
  v->addWidget(ProgressBar1);
  auto* counter = new QHBoxLayout;
  Label1 = label("Label1", QStringLiteral("Frame:"));
  Label5 = label("Label5", QStringLiteral("..."));
  counter->addWidget(Label1);
  counter->addWidget(Label5, 1);
  v->addLayout(counter);
  Label2 = label("Label2", QStringLiteral("Estimated time left:..."));
  lbFileName = label("lbFileName", QString());
  lbVideoComp = label("lbVideoComp", QString());
  lbAudioComp = label("lbAudioComp", QString());
  for (QLabel* l : {Label2, lbFileName, lbVideoComp, lbAudioComp}) v->addWidget(l);
  lbFileName->setTextFormat(Qt::PlainText);
  lbFileName->setWordWrap(true);

  auto* bottom = new QHBoxLayout;
  cbShowImages = new QCheckBox(QStringLiteral("Show images"), this);
  cbShowImages->setObjectName(QStringLiteral("cbShowImages"));
  cbPlayResult = new QCheckBox(QStringLiteral("Play result"), this);
  cbPlayResult->setObjectName(QStringLiteral("cbPlayResult"));
  BitBtn1 = new QPushButton(QStringLiteral("Stop"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1->setAutoDefault(false);
  bottom->addWidget(cbShowImages);
  bottom->addWidget(cbPlayResult);
  bottom->addStretch();
  bottom->addWidget(BitBtn1);
  v->addLayout(bottom);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { guarded([&] { BitBtn1Click(); }); });

  // Run is started from this timer, a quarter second after the window is shown, rather than from
  // showEvent itself; ran_ keeps it to one run.
  Timer1.setSingleShot(true);
  Timer1.setInterval(250);
  connect(&Timer1, &QTimer::timeout, this, [this] { guarded([&] { Run(); }); });

  // Both boxes start ticked when the registry holds no value yet.
  TMyRegistry& reg = MyRegistry();
  cbShowImages->setChecked(reg.ReadBool(kSecExportProgress, kValShowImages, true));
  cbPlayResult->setChecked(reg.ReadBool(kSecExportProgress, kValPlayResult, true));
  resize(460, 220);
}

TExportProgress::~TExportProgress() {
  TMyRegistry& reg = MyRegistry();
  reg.WriteBool(kSecExportProgress, kValShowImages, cbShowImages->isChecked());
  reg.WriteBool(kSecExportProgress, kValPlayResult, cbPlayResult->isChecked());
  // Only a finished export is played; a stopped or failed one leaves Succeeded false.
  if (Succeeded && cbPlayResult->isChecked()) PlayInMediaPlayer(FileName);
}

bool TExportProgress::Prepare(TProjectNode* project, QString& fileName, TFrameNotifyEvent onFrame,
                              std::function<void(TBitmap*)> onPreview, const QString& extension) {
  Project = project;
  FileName = fileName;
  OnFrame = std::move(onFrame);
  OnPreview = std::move(onPreview);
  // Each Prepare starts without a range; only a Yes to the question below sets it.
  UseRange = false;

  FileDialogOptions options;
  options.caption = QStringLiteral("Enter output filename");
  options.defaultExt = extension;
  options.filter = QStringLiteral("Targeted format (*.%1);;all files (*.*)").arg(extension);
  options.fileName = ProposedExportName(fileName, extension);

  int32_t f0 = 0, f1 = 0;
  if (StopRange(*project, f0, f1)) {
    const int answer =
        ui().messageBox(QStringLiteral("Project range is set between frame %1 and %2.\n"
                                       "Write output according to this range?\n"
                                       "Press [ No ] for not using the range.")
                            .arg(f0)
                            .arg(f1),
                        kConfirmation, MsgButtons::YesNoCancel, MsgType::Question);
    // Cancel ends the preparation. No keeps UseRange false, so the whole project is written.
    if (answer == mrCancel) return false;
    UseRange = answer == mrYes;
  }

  QString name;
  // Asks until the user picks a usable name or gives up. A file in use brings a message and the
  // box again, proposing the name just chosen. An existing file is written over only after OK.
  for (;;) {
    name = options.fileName;
    if (!ui().saveFileName(options, name) || name.isEmpty()) return false;
    options.fileName = name;
    // The project's own readers hold no lock, yet writing over one of its files would pull the
    // frames from under the export.
    if (IsFileInUse(name) || project->UsesFile(name)) {
      ui().showMessage(QStringLiteral("Error: File ") + name + QStringLiteral(" is in use"));
      continue;
    }
    if (!QFileInfo::exists(name)) break;
    if (ui().messageBox(QStringLiteral("File ") + name + QStringLiteral(" exists. Overwrite?"),
                        kConfirmation, MsgButtons::OkCancel, MsgType::Question) == mrOk)
      break;
  }
  FileName = name;
  // The caller's fileName changes only here, after every check has passed.
  fileName = name;
  return true;
}

void TExportProgress::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (!ran_) Timer1.start();
}

void TExportProgress::Run() {
  Timer1.stop();
  if (ran_ || !Project) return;
  ran_ = true;
  Succeeded = false;
  int32_t last = 0;
  // The stop points are read again; if there are no longer two, the whole project is written from
  // frame 0. With first 50 and last 100, count_ is 51.
  if (UseRange && StopRange(*Project, first_, last)) {
    count_ = last - first_ + 1;
  } else {
    first_ = 0;
    count_ = Project->GetFrameCount();
  }
  // The maximum is at least 1, so an empty project still gives the bar a range.
  ProgressBar1->setRange(0, std::max(1, count_));
  ProgressBar1->setValue(0);
  bool written = false;
  {
    // The export exists only in this block. run_ points at it while Execute runs and is cleared
    // both on a normal end and on an exception before it is rethrown, so a later Stop or close
    // never reaches an export that is gone.
    TMovieExport run(*Project, first_, count_, FileName);
    run.OnFrame = [this](int32_t frame, TBitmap* bitmap) {
      Progress(frame, bitmap);
      if (OnFrame) {
        TFrameNotify info;
        info.Frame = frame;
        info.NoCursorMove = 1;
        OnFrame(info);
      }
    };
    run_ = &run;
    try {
      written = run.Execute();
    } catch (...) {
      run_ = nullptr;
      throw;
    }
    run_ = nullptr;
    // The count the export itself ended with replaces the one computed above.
    count_ = run.FrameCount;
    // Stopped is not done: the file holds what was written, and it is not played.
    Succeeded = written && run.Finished();
  }
  done(Succeeded ? mrOk : mrCancel);
}

void TExportProgress::Progress(int32_t frame, TBitmap* bitmap) {
  // Counted from the first frame of the range.
  const int32_t max = run_ ? run_->FrameCount : count_;
  const int32_t pos = frame - first_;
  const int32_t n = pos + 1;
  ProgressBar1->setRange(0, std::max(1, max));
  ProgressBar1->setValue(std::clamp(n, 0, std::max(1, max)));
  Label5->setText(QStringLiteral("%1 of %2").arg(n).arg(max));
  // The labels are set only during the first five frames of the range. Output kind 0 names the
  // video and audio compression, kind 1 names the format, and any other kind hides both labels.
  if (pos < 5) {
    lbFileName->setText(QStringLiteral("Output filename: ") + FileName);
    switch (Project->OutputKind) {
      case 0:
        lbVideoComp->setText(QStringLiteral("Video compression: ") +
                             Project->AviCompress->GetSelectedDescription());
        lbAudioComp->setText(
            QStringLiteral("Audio compression: ") +
            Project->AudioCodec->GetFormatTagName(uint16_t(Project->AudioFormatTag)));
        break;
      case 1:
        lbVideoComp->setText(QStringLiteral("Format: Windows media format"));
        break;
      default:
        lbVideoComp->hide();
        lbAudioComp->hide();
        break;
    }
  }
  const Extended now = DateTimeToDays(ui().now());
  // The first call only records the start time, so the estimate counts from the first frame
  // written.
  if (StartTime == 0) {
    StartTime = now;
    return;
  }
  if (pos < 2) return;
  // From the first frame's time on: pos frames took elapsed.
  const Extended elapsed = now - StartTime;
  // An estimate comes only on every 50th frame. At n = 100 of 1000, with elapsed time e over pos =
  // 99 frames, it is e / 99 × 900 days. The preview image, when ticked, comes on the same frames.
  if (elapsed == 0 || n > max || n % 50 != 0) return;
  const Extended estimate = elapsed / pos * (max - n);
  Label2->setText(QStringLiteral("Estimated time left: ") + DurationText(estimate));
  if (OnPreview && cbShowImages->isChecked()) OnPreview(bitmap);
}

void TExportProgress::BitBtn1Click() {
  // There is nothing to stop before Run starts or after it ends.
  if (!run_) return;
  // run_ is tested again after the answer, so Stop reaches only an export still under way.
  if (ui().messageBox(QStringLiteral("Stop the export and store the exported file as ") + FileName +
                          QStringLiteral("?"),
                      kConfirmation, MsgButtons::OkCancel, MsgType::Question) == mrOk &&
      run_)
    run_->Stop();
}

void TExportProgress::closeEvent(QCloseEvent* e) {
  // The dialog goes with the end of the export, never in the middle of it.
  if (run_) {
    // The close box is refused while exporting and asks the stop question instead.
    e->ignore();
    guarded([&] { BitBtn1Click(); });
    return;
  }
  Timer1.stop();
  QDialog::closeEvent(e);
}

void TExportProgress::reject() {
  if (run_) {
    guarded([&] { BitBtn1Click(); });
    return;
  }
  Timer1.stop();
  // ran_ is set so that a timer already started, or a later show, finds Run has nothing to do.
  ran_ = true;
  done(mrCancel);
}

}  // namespace kv
