#pragma once
// The export of the project to a movie file: the choice of the file and of the range between the
// project's two stop points, then the export under a dialog that shows how far it is, the
// compression in use, the time left and now and then the frame written. The dialog starts the
// export's run and watches it; Stop (or Escape, or the close box) asks and then stops the run,
// which leaves a complete file of what was written. Only an export that finished is played.
#include <QDialog>
#include <QString>
#include <QTimer>
#include <functional>

#include "media/MyForm.h"
#include "platform/KvTypes.h"
#include "project/MyProjNode.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace kv {

class TMovieExport;

inline const QString kSecExportProgress = QStringLiteral("Export progress");

class TExportProgress : public QDialog, public TMyForm {
  Q_OBJECT
 public:
  explicit TExportProgress(QWidget* owner = nullptr);
  // Writes the settings; plays the file when the export finished and "Play result" is ticked.
  ~TExportProgress() override;

  // Asks for the target file (proposed from fileName with the extension) and, with two stop
  // points, whether to write only their range. True when the export may start; fileName then
  // holds the target.
  bool Prepare(TProjectNode* project, QString& fileName, TFrameNotifyEvent onFrame,
               std::function<void(TBitmap*)> onPreview, const QString& extension);
  // The export itself (Timer1 starts it once the dialog shows); closes the dialog at the end.
  void Run();
  // After each frame written: frame is the project's frame number.
  void Progress(int32_t frame, TBitmap* bitmap);
  // Asks whether to stop; on OK the export stops after the frame it is writing.
  void BitBtn1Click();

  // The frames the export writes and the first of them (known once Run started).
  int32_t FirstFrame() const { return first_; }
  int32_t FrameCount() const { return count_; }
  bool Running() const { return run_ != nullptr; }

  // ---- State
  TProjectNode* Project = nullptr;
  QString FileName;
  bool UseRange = false;
  bool Succeeded = false;  // the export finished (not stopped, not failed)
  Extended StartTime = 0;  // days; 0 until the first frame

  // ---- Controls, named as the form names them
  QProgressBar* ProgressBar1;
  QLabel* Label1;
  QLabel* Label5;
  QLabel* Label2;
  QLabel* lbFileName;
  QLabel* lbVideoComp;
  QLabel* lbAudioComp;
  QCheckBox* cbShowImages;
  QCheckBox* cbPlayResult;
  QPushButton* BitBtn1;
  QTimer Timer1;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  // Escape: the same question as Stop while the export runs.
  void reject() override;

 private:
  TFrameNotifyEvent OnFrame;
  std::function<void(TBitmap*)> OnPreview;
  TMovieExport* run_ = nullptr;
  int32_t first_ = 0;
  int32_t count_ = 0;
  bool ran_ = false;
};

// The name proposed for a target: a name ending in a dot and three characters loses them, then
// "." + extension is added; an empty name stays empty.
QString ProposedExportName(const QString& fileName, const QString& extension);

}  // namespace kv
