#pragma once
// The part of a clip's source the clip uses: its start ("Starting from :") and its end ("Ending
// at :"), picked while the source plays or is stepped through in the dialog's own player. The
// player shows the exact frame of the track bar's position (a sound file shows no picture and
// counts milliseconds) and plays the source's sound through the wave-out player. The range is
// edited in place as the user picks; Cancel puts back the range the node had.
#include <QDialog>
#include <QTimer>
#include <memory>

#include "media/MyForm.h"
#include "media/MyValueStream.h"
#include "media/WaveFormat.h"
#include "platform/Bitmap.h"
#include "platform/KvTypes.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QStatusBar;
class QToolButton;

namespace kv {

class TAviReader;
class TFileWaveStream;
class TWaveSound;
class TPassiveStreamer;

// Shows one picture stretched into its area with its proportions kept.
class TRangePicture : public QWidget {
  Q_OBJECT
 public:
  explicit TRangePicture(QWidget* parent = nullptr) : QWidget(parent) {}
  TBitmap Picture;

 protected:
  void paintEvent(QPaintEvent* e) override;
};

// The frame rate a sound node's range is counted in: milliseconds.
constexpr Extended kSoundRangeRate = 1000.0;

class TMovieRangeDlg : public QDialog, public TMyForm {
  Q_OBJECT
 public:
  explicit TMovieRangeDlg(QWidget* owner = nullptr);
  ~TMovieRangeDlg() override;

  // Edits range, the used part of fileName, in place while the dialog runs. frameRate is
  // kSoundRangeRate for a sound file, otherwise the movie's (which the dialog reads itself).
  // True when closed with OK; otherwise the range is as it was. A file that cannot be opened is
  // reported and gives false.
  bool Execute(const QString& fileName, TPartialInfo& range, Extended frameRate);

  // ---- Handlers
  void TrackBar1Change();
  void sbPlay1Click();
  void sbStop1Click();
  void TrackTimer1Timer();  // while playing: the track bar follows the sound
  void sbFirst1Click();
  void sbLast1Click();
  // A fine step back (-1) or forward (1), and the steps repeated while the button is held.
  void FineStep(int direction);
  void tmNextTimer();
  void sbCustomStartClick();
  void sbCustomEndClick();
  void rbStartDefaultClick();
  void rbEndDefaultClick();
  void rbStartCustomClick();
  void rbEndCustomClick();
  void sbLocateStartClick();
  void sbLocateEndClick();
  void bOK1Click();

  // The player's position.
  Extended CurrentTime() const;
  int32_t CurrentFrame() const;
  int32_t FrameCount() const { return frameCount_; }
  Extended Fps() const { return fps_; }
  Extended Duration() const { return duration_; }
  int FineStepFrames() const { return fineStep_; }
  bool Playing() const { return playing_; }
  QString StatusText(int panel) const;

  // ---- Controls, named as the form names them
  QWidget* pBackground;
  TRangePicture* WMP1;
  QSlider* TrackBar1;
  QRadioButton* rbStartDefault;
  QRadioButton* rbStartCustom;
  QLineEdit* eStartCustom;
  QToolButton* sbCustomStart;
  QPushButton* sbLocateStart;
  QRadioButton* rbEndDefault;
  QRadioButton* rbEndCustom;
  QLineEdit* eEndCustom;
  QToolButton* sbCustomEnd;
  QPushButton* sbLocateEnd;
  QToolButton* sbFirst1;
  QToolButton* sbPlay1;
  QToolButton* sbStop1;
  QToolButton* sbLast1;
  QToolButton* sbBefore;
  QToolButton* SpeedButton2;
  QPushButton* bOK1;
  QPushButton* bCancel;
  QStatusBar* StatusBar1;
  QTimer TrackTimer1;
  QTimer tmNext;

 private:
  bool OpenSource(const QString& fileName, bool sound);
  void ShowFrame(int32_t frame);
  void QueueSound(int32_t untilFrame);
  void StopPlaying();

  TPartialInfo* range_ = nullptr;
  TPartialInfo saved_;
  Extended duration_ = 0;
  int32_t frameCount_ = 0;
  Extended fps_ = 0;
  int32_t lastPos_ = -1;
  int fineStep_ = 1;
  int stepDirection_ = 0;
  bool playing_ = false;
  uint32_t playStartTick_ = 0;
  int32_t playStartFrame_ = 0;
  std::unique_ptr<TAviReader> reader_;
  std::unique_ptr<TFileWaveStream> wave_;
  std::unique_ptr<TWaveSound> waveSound_;  // wave_'s sound as PCM (freed before it)
  std::unique_ptr<TPassiveStreamer> player_;
  TFormatBlock soundFormat_;
  int64_t soundQueued_ = 0;  // frames (movie) or sample frames (sound file) handed to the player
  QLabel* panels_[2];
};

}  // namespace kv
