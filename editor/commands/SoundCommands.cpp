/*
 * Registers the two sound actions with their enable rules and runs them; both ask for a target
 * through AskWaveFile and then write with the window's controls off. WriteWAV1Click hands the
 * whole project to ExportWav with a status bar panel for progress, while Extractaudio1Click lets
 * the selected movie write its own sound track, reports progress through the host's status and
 * afterwards reports failure or interruption or offers to play the file. The last wave file chosen
 * is kept in the registry's recents.
 */
#include "editor/commands/SoundCommands.h"

#include <QLabel>

#include "editor/base/EditorSettings.h"
#include "editor/base/ProjectSeams.h"
#include "editor/base/StatusBarPanel.h"
#include "editor/commands/ActionTable.h"
#include "editor/commands/CommandHost.h"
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
  explicit ControlsOff(TCommandHost& host) : host_(host) { host_.EnableControls(false); }
  ~ControlsOff() { host_.EnableControls(true); }
  ControlsOff(const ControlsOff&) = delete;
  ControlsOff& operator=(const ControlsOff&) = delete;

 private:
  TCommandHost& host_;
};

// nullptr when nothing is selected or the selection is not a movie.
TMovieNode* selectedMovie(TProjectRoot& root) {
  return dynamic_cast<TMovieNode*>(root.SelectedNode());
}

}  // namespace

TSoundCommands::TSoundCommands(TCommandHost& host, QLabel* statusPanel)
    : host_(host), statusPanel_(statusPanel) {
  TActionTable& t = host.Actions();
  t.Add(nullptr, "WriteWAV1", "Export audio only")
      .Handler([this] { WriteWAV1Click(); })
      .Rule([this] { return host_.Root().HasFrames(); });
  t.Add(nullptr, "Extractaudio1", "Extract a movie audio")
      .Handler([this] { Extractaudio1Click(); })
      .Rule([this] {
        TMovieNode* movie = selectedMovie(host_.Root());
        return movie && movie->HasSoundTrack();
      });
}

bool TSoundCommands::AskWaveFile(const QString& caption, QString& fileName, bool& noHeader) {
  FileDialogOptions options;
  options.caption = caption;
  options.filter = QStringLiteral("Wav audio file (*.wav);;Without header (*.?\?\?)");
  options.defaultExt = QStringLiteral("wav");
  // Bare samples are no WAV file: their name gets no ".wav" added.
  options.bareNameFilter = 2;
  options.overwritePrompt = true;
  options.fileName = MyRegistry().ReadString(kSecRecents, kValWaveFile, QString());
  // The dialog reports the chosen filter as a 1-based index through this variable.
  int filter = 1;
  options.chosenFilter = &filter;
  fileName = options.fileName;
  for (;;) {
    if (!ui().saveFileName(options, fileName) || fileName.isEmpty()) return false;
    // The project's sources stay as they are: the sound is read from them while it is written.
    if (!host_.Root().UsesFile(fileName)) break;
    ui().showMessage(fileName + QStringLiteral(" is in use."));
    options.fileName = fileName;
    // A rejected name reopens the dialog with that name and the filter last chosen.
    options.filterIndex = filter;
  }
  // Stored only once a name has been accepted.
  MyRegistry().WriteString(kSecRecents, kValWaveFile, fileName);
  noHeader = filter > 1;
  return true;
}

void TSoundCommands::WriteWAV1Click() {
  QString name;
  bool noHeader = false;
  if (!AskWaveFile(QStringLiteral("Export audio only"), name, noHeader)) return;
  // The panel is destroyed before off, so the controls come back after the progress panel has
  // gone.
  ControlsOff off(host_);
  TStatusBarPanel panel(statusPanel_);
  TProjectRoot& root = host_.Root();
  // The project's own length, whatever the timeline last showed.
  ExportWav(root.Node(), noHeader, 0, &panel, name, root.FrameCount());
}

void TSoundCommands::Extractaudio1Click() {
  TMovieNode* movie = selectedMovie(host_.Root());
  if (!movie) return;
  QString name;
  bool noHeader = false;
  if (!AskWaveFile(QStringLiteral("Extract a movie audio"), name, noHeader)) return;
  bool done = false, stopped = false;
  {
    // The scope ends before the messages below, so the controls are back on when the result is
    // reported.
    ControlsOff off(host_);
    done = movie->SaveAudioToWav(
        noHeader, name, [this](const QString& text) { host_.SetStatus(1, text); }, &stopped);
  }
  // A failure is reported before an interruption; a finished file is offered for playing only when
  // neither occurred.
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
