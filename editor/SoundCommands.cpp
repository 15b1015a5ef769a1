// The main window's sound exports: the sound of the whole project into a WAV file, and the sound
// track of the selected movie copied out as it is stored.
#include <QAction>

#include "editor/EditorSettings.h"
#include "editor/MainForm.h"
#include "editor/StatusBarPanel.h"
#include "media/MyCommonParams.h"
#include "media/MyRegistry.h"
#include "platform/Ui.h"
#include "project/MyExport.h"
#include "project/MyMovieNode.h"

namespace kv {

namespace {

const QString kConfirmation = QStringLiteral("Confirmation");

// Keeps the window's controls off while a long operation runs, however it ends.
class ControlsOff {
 public:
  explicit ControlsOff(TMainForm& form) : form_(form) { form_.EnableControls(false); }
  ~ControlsOff() { form_.EnableControls(true); }
  ControlsOff(const ControlsOff&) = delete;
  ControlsOff& operator=(const ControlsOff&) = delete;

 private:
  TMainForm& form_;
};

}  // namespace

bool TMainForm::AskWaveFile(const QString& caption, QString& fileName, bool& noHeader) {
  FileDialogOptions options;
  options.caption = caption;
  options.filter = QStringLiteral("Wav audio file (*.wav);;Without header (*.?\?\?)");
  options.defaultExt = QStringLiteral("wav");
  // Bare samples are no WAV file: their name gets no ".wav" added.
  options.bareNameFilter = 2;
  options.overwritePrompt = true;
  options.fileName = MyRegistry().ReadString(kSecRecents, kValWaveFile, QString());
  int filter = 1;
  options.chosenFilter = &filter;
  fileName = options.fileName;
  if (!ui().saveFileName(options, fileName) || fileName.isEmpty()) return false;
  MyRegistry().WriteString(kSecRecents, kValWaveFile, fileName);
  noHeader = filter > 1;
  return true;
}

void TMainForm::WriteWAV1Click() {
  QString name;
  bool noHeader = false;
  if (!AskWaveFile(QStringLiteral("Export audio only"), name, noHeader)) return;
  ControlsOff off(*this);
  TStatusBarPanel panel(statusPanels_[2]);
  // The project's own length, whatever the timeline last showed.
  ExportWav(*Project, noHeader, 0, &panel, name, Project->GetFrameCount());
}

void TMainForm::Extractaudio1Click() {
  auto* movie = dynamic_cast<TMovieNode*>(ProjectSelectedNode(*Project));
  if (!movie) return;
  QString name;
  bool noHeader = false;
  if (!AskWaveFile(QStringLiteral("Extract a movie audio"), name, noHeader)) return;
  bool done = false, stopped = false;
  {
    ControlsOff off(*this);
    done = movie->SaveAudioToWav(
        noHeader, name, [this](const QString& text) { SetStatus(1, text); }, &stopped);
  }
  if (!done) {
    ui().showMessage(QStringLiteral("Fail to produce ") + name);
    return;
  }
  if (stopped) {
    ui().showMessage(kFinishWritingInterrupted + name);
    return;
  }
  if (ui().messageBox(
          QStringLiteral("File ") + name + QStringLiteral(" is ready. Play the result?"),
          kConfirmation, MsgButtons::YesNo, MsgType::Question) == mrYes)
    PlayInMediaPlayer(name);
}

}  // namespace kv
