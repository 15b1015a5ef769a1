/*
 * Lets the user pick the start and end of a range within a movie or a WAV file while watching and
 * hearing it. Execute opens the source and shows the dialog modally; the handlers write straight
 * into the caller's TPartialInfo, and the copy taken at the start is restored unless the dialog
 * ends with OK. The slider counts frames, or for a sound range steps of kSoundRangeRate per
 * second, and each move repaints the picture and the status time. While playing, TrackTimer1 sets
 * the slider from the time elapsed, and QueueSound keeps the player's queue half a second ahead.
 */
#include "editor/dialogs/MyMovieRangeDlg.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "editor/base/FormControls.h"
#include "media/MyAVIReader.h"
#include "media/MyCommonParams.h"
#include "media/MyWavWriter.h"
#include "media/MyWavePlayer.h"
#include "media/WaveSound.h"
#include "platform/Application.h"
#include "platform/Numbers.h"
#include "platform/Ui.h"

namespace kv {

namespace {

// Sound is kept this far ahead of the picture in the player's queue.
constexpr Extended kSoundAhead = 0.5;
// The widest text of a time the custom boxes show (hours of the day, hundredths).
const QString kLongestTime = QStringLiteral("00h:00m:00s:00ms");

QToolButton* toolButton(QWidget* parent, const char* name, const QString& text,
                        const QString& hint = QString()) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setText(text);
  if (!hint.isEmpty()) b->setToolTip(hint);
  return b;
}

}  // namespace

// Letterboxes the picture: it is scaled to fit with its aspect kept and centred on black. A
// 640×480 picture in an 800×400 widget becomes 533×400 at x 133.
void TRangePicture::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  if (Picture.empty()) return;
  QSize size(Picture.width(), Picture.height());
  size.scale(this->size(), Qt::KeepAspectRatio);
  const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
  p.drawImage(target, Picture.asImage());
}

TMovieRangeDlg::TMovieRangeDlg(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("MovieRangeDlg"));
  setWindowTitle(QStringLiteral("Movie range settings"));
  setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
  setSizeGripEnabled(true);
  auto* v = new QVBoxLayout(this);

  pBackground = new QWidget(this);
  pBackground->setObjectName(QStringLiteral("pBackground"));
  pBackground->setAutoFillBackground(true);
  auto* backgroundLayout = new QVBoxLayout(pBackground);
  WMP1 = new TRangePicture(pBackground);
  WMP1->setObjectName(QStringLiteral("WMP1"));
  WMP1->setMinimumSize(320, 240);
  backgroundLayout->addWidget(WMP1);
  v->addWidget(pBackground, 1);

  TrackBar1 = new QSlider(Qt::Horizontal, this);
  TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
  // This range is only a placeholder; Execute sets it from 0 to the frame count.
  TrackBar1->setRange(0, 1000000);
  TrackBar1->setTickPosition(QSlider::NoTicks);
  v->addWidget(TrackBar1);

  auto* bottom = new QHBoxLayout;
  // Starting from
  auto* startBox = new QGroupBox(QStringLiteral("Starting from :"), this);
  auto* startGrid = new QGridLayout(startBox);
  rbStartDefault = new QRadioButton(QStringLiteral("The begining"), startBox);
  rbStartDefault->setObjectName(QStringLiteral("rbStartDefault"));
  rbStartCustom = new QRadioButton(QStringLiteral("Custom"), startBox);
  rbStartCustom->setObjectName(QStringLiteral("rbStartCustom"));
  rbStartDefault->setChecked(true);
  auto* customStart = new QGroupBox(QStringLiteral("Custom Start"), startBox);
  auto* customStartRow = new QHBoxLayout(customStart);
  eStartCustom = new QLineEdit(QStringLiteral("0h:00m:00s:00ms"), customStart);
  eStartCustom->setObjectName(QStringLiteral("eStartCustom"));
  eStartCustom->setReadOnly(true);
  sbCustomStart = toolButton(customStart, "sbCustomStart", QStringLiteral("!"),
                             QStringLiteral("Pick current position"));
  sbCustomStart->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
  customStartRow->addWidget(eStartCustom, 1);
  // The box holds the longest time it can show.
  eStartCustom->setMinimumWidth(lineEditWidthFor(eStartCustom, kLongestTime));
  customStartRow->addWidget(sbCustomStart);
  sbLocateStart = new QPushButton(QStringLiteral("Locate"), startBox);
  sbLocateStart->setObjectName(QStringLiteral("sbLocateStart"));
  startGrid->addWidget(rbStartDefault, 0, 0);
  startGrid->addWidget(rbStartCustom, 1, 0);
  startGrid->addWidget(customStart, 0, 1, 2, 1);
  startGrid->addWidget(sbLocateStart, 2, 1);
  bottom->addWidget(startBox, 1);

  // Ending at
  auto* endBox = new QGroupBox(QStringLiteral("Ending at :"), this);
  auto* endGrid = new QGridLayout(endBox);
  rbEndDefault = new QRadioButton(QStringLiteral("The end"), endBox);
  rbEndDefault->setObjectName(QStringLiteral("rbEndDefault"));
  rbEndCustom = new QRadioButton(QStringLiteral("Custom"), endBox);
  rbEndCustom->setObjectName(QStringLiteral("rbEndCustom"));
  rbEndDefault->setChecked(true);
  auto* customEnd = new QGroupBox(QStringLiteral("Custom end"), endBox);
  auto* customEndRow = new QHBoxLayout(customEnd);
  eEndCustom = new QLineEdit(QStringLiteral("0h:00m:00s:00ms"), customEnd);
  eEndCustom->setObjectName(QStringLiteral("eEndCustom"));
  eEndCustom->setReadOnly(true);
  sbCustomEnd = toolButton(customEnd, "sbCustomEnd", QStringLiteral("!"),
                           QStringLiteral("Pick current position"));
  sbCustomEnd->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
  customEndRow->addWidget(eEndCustom, 1);
  eEndCustom->setMinimumWidth(lineEditWidthFor(eEndCustom, kLongestTime));
  customEndRow->addWidget(sbCustomEnd);
  sbLocateEnd = new QPushButton(QStringLiteral("Locate"), endBox);
  sbLocateEnd->setObjectName(QStringLiteral("sbLocateEnd"));
  endGrid->addWidget(rbEndDefault, 0, 0);
  endGrid->addWidget(rbEndCustom, 1, 0);
  endGrid->addWidget(customEnd, 0, 1, 2, 1);
  endGrid->addWidget(sbLocateEnd, 2, 1);
  bottom->addWidget(endBox, 1);

  // Transport
  auto* transport = new QVBoxLayout;
  auto* row1 = new QHBoxLayout;
  sbFirst1 = toolButton(this, "sbFirst1", QStringLiteral("|<"), QStringLiteral("First frame"));
  sbPlay1 = toolButton(this, "sbPlay1", QStringLiteral(">"), QStringLiteral("Play"));
  sbStop1 = toolButton(this, "sbStop1", QStringLiteral("[]"), QStringLiteral("Stop"));
  sbLast1 = toolButton(this, "sbLast1", QStringLiteral(">|"), QStringLiteral("Last frame"));
  for (QToolButton* b : {sbPlay1, sbStop1}) {
    b->setCheckable(true);
    b->setAutoExclusive(true);
  }
  sbStop1->setChecked(true);
  for (QToolButton* b : {sbFirst1, sbPlay1, sbStop1, sbLast1}) row1->addWidget(b);
  auto* row2 = new QHBoxLayout;
  sbBefore = toolButton(this, "sbBefore", QStringLiteral("<"), QStringLiteral("Fine step before"));
  SpeedButton2 =
      toolButton(this, "SpeedButton2", QStringLiteral(">"), QStringLiteral("Fine step next"));
  row2->addWidget(sbBefore);
  row2->addWidget(SpeedButton2);
  transport->addLayout(row1);
  transport->addLayout(row2);
  auto* buttons = new QDialogButtonBox(Qt::Vertical, this);
  bOK1 = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::ActionRole);
  bOK1->setObjectName(QStringLiteral("bOK1"));
  bCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  bCancel->setObjectName(QStringLiteral("bCancel"));
  transport->addWidget(buttons);
  bottom->addLayout(transport);
  v->addLayout(bottom);

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setSizeGripEnabled(false);
  for (int i = 0; i < 2; ++i) {
    panels_[i] = new QLabel(StatusBar1);
    StatusBar1->addWidget(panels_[i], 1);
  }
  v->addWidget(StatusBar1);

  // Wraps each handler in guarded. Taking the handler as a member pointer lets one helper serve
  // every control.
  const auto on = [this](auto* sender, auto signal, void (TMovieRangeDlg::*handler)()) {
    connect(sender, signal, this, [this, handler] { guarded([&] { (this->*handler)(); }); });
  };
  on(TrackBar1, &QSlider::valueChanged, &TMovieRangeDlg::TrackBar1Change);
  on(sbPlay1, &QToolButton::clicked, &TMovieRangeDlg::sbPlay1Click);
  on(sbStop1, &QToolButton::clicked, &TMovieRangeDlg::sbStop1Click);
  on(sbFirst1, &QToolButton::clicked, &TMovieRangeDlg::sbFirst1Click);
  on(sbLast1, &QToolButton::clicked, &TMovieRangeDlg::sbLast1Click);
  on(sbCustomStart, &QToolButton::clicked, &TMovieRangeDlg::sbCustomStartClick);
  on(sbCustomEnd, &QToolButton::clicked, &TMovieRangeDlg::sbCustomEndClick);
  on(rbStartDefault, &QRadioButton::clicked, &TMovieRangeDlg::rbStartDefaultClick);
  on(rbEndDefault, &QRadioButton::clicked, &TMovieRangeDlg::rbEndDefaultClick);
  on(rbStartCustom, &QRadioButton::clicked, &TMovieRangeDlg::rbStartCustomClick);
  on(rbEndCustom, &QRadioButton::clicked, &TMovieRangeDlg::rbEndCustomClick);
  on(sbLocateStart, &QPushButton::clicked, &TMovieRangeDlg::sbLocateStartClick);
  on(sbLocateEnd, &QPushButton::clicked, &TMovieRangeDlg::sbLocateEndClick);
  on(bOK1, &QPushButton::clicked, &TMovieRangeDlg::bOK1Click);
  connect(bCancel, &QPushButton::clicked, this, [this] { reject(); });
  // A press steps once at once, and again every 100 ms while the button is held.
  connect(sbBefore, &QToolButton::pressed, this, [this] { guarded([&] { FineStep(-1); }); });
  connect(SpeedButton2, &QToolButton::pressed, this, [this] { guarded([&] { FineStep(1); }); });
  for (QToolButton* b : {sbBefore, SpeedButton2})
    connect(b, &QToolButton::released, this, [this] {
      // Clearing the direction also ends stepping if the timer fires once more.
      stepDirection_ = 0;
      tmNext.stop();
    });
  TrackTimer1.setInterval(100);
  connect(&TrackTimer1, &QTimer::timeout, this, [this] { guarded([&] { TrackTimer1Timer(); }); });
  tmNext.setInterval(100);
  connect(&tmNext, &QTimer::timeout, this, [this] { guarded([&] { tmNextTimer(); }); });
  resize(720, 560);
}

// Stops the player and the reader's audio before the members are destroyed.
TMovieRangeDlg::~TMovieRangeDlg() {
  StopPlaying();
}

bool TMovieRangeDlg::OpenSource(const QString& fileName, bool sound) {
  if (!QFileInfo(fileName).isFile()) return false;
  // Only a sound range opens a WAV file directly. Any other file, and a WAV file for a picture
  // range, goes to the AVI reader.
  if (sound && fileName.endsWith(QStringLiteral(".wav"), Qt::CaseInsensitive)) {
    waveSound_.reset();
    try {
      wave_ = std::make_unique<TFileWaveStream>(fileName, nullptr);
    } catch (const std::exception&) {
      wave_.reset();
      return false;
    }
    const TFormatBlock& f = wave_->Format();
    // A rate of zero would make the duration below a division by zero.
    if (f.samplesPerSec() == 0) return false;
    // Played as PCM of one or two channels; a sound that cannot be played still has its range.
    waveSound_ = std::make_unique<TWaveSound>(*wave_);
    soundFormat_.clear();
    // Up to two channels are asked for. When Open fails, soundFormat_ stays as cleared, and
    // sbPlay1Click needs its sample rate before it starts a player.
    if (waveSound_->Open(std::min<int>(f.channels(), 2))) soundFormat_ = waveSound_->Format();
    // The duration is in seconds, from the sample count: 441000 samples at 44100 per second give
    // 10 s.
    duration_ = Extended(waveSound_->Length()) / f.samplesPerSec();
    fps_ = kSoundRangeRate;
    frameCount_ = Round(duration_ * fps_);
    return true;
  }
  reader_ = std::make_unique<TAviReader>();
  reader_->Quiet = true;  // Execute says it once for every kind of source
  if (!reader_->Open(fileName) || !reader_->IsOpen()) {
    reader_.reset();
    return false;
  }
  // Playback converts the movie's sound to 16-bit PCM at its own rate, with channels clamped to
  // one or two.
  if (reader_->HasAudio())
    InitPcmFormat(soundFormat_, int32_t(reader_->SourceFormat.samplesPerSec()),
                  std::clamp<int32_t>(reader_->SourceFormat.channels(), 1, 2), 16);
  if (sound) {
    // The sound of a movie, counted in milliseconds.
    duration_ = reader_->GetDuration();
    fps_ = kSoundRangeRate;
    frameCount_ = Round(duration_ * fps_);
    return duration_ > 0;
  }
  frameCount_ = reader_->GetFrameCount();
  const Extended rate = reader_->GetFrameRate();
  // The rate is checked before dividing. fps_ then comes back as frames over duration, which
  // equals the reader's rate: 250 frames at 25 fps give 10 s and 25.
  duration_ = rate > 0 ? frameCount_ / rate : 0;
  fps_ = duration_ > 0 ? frameCount_ / duration_ : 0;
  return frameCount_ > 0;
}

bool TMovieRangeDlg::Execute(const QString& fileName, TPartialInfo& range, Extended frameRate) {
  // The frame rate chooses the mode: kSoundRangeRate means a sound range, and any other value a
  // picture range.
  const bool sound = frameRate == kSoundRangeRate;
  if (!OpenSource(fileName, sound)) {
    ui().showMessage(QStringLiteral("Can not open ") + fileName);
    return false;
  }
  range_ = &range;
  // This copy keeps the range as it came in. The handlers change range directly, and anything but
  // OK puts this copy back.
  saved_ = range;
  if (!range.FromStart) {
    eStartCustom->setText(FormatTimeMs(range.StartTime));
    rbStartCustom->setChecked(true);
  }
  if (!range.ToEnd) {
    eEndCustom->setText(FormatTimeMs(range.EndTime));
    rbEndCustom->setChecked(true);
  }
  // A fine step is a fifth of a second and at least one frame: 25 fps gives 5 frames.
  fineStep_ = std::max(1, fps_ > 0 ? Round(fps_ / 5) : 1);
  // Signals are held while the range is reset, so TrackBar1Change runs only once, below, where
  // lastPos_ = -1 forces a refresh even at position 0.
  TrackBar1->blockSignals(true);
  TrackBar1->setRange(0, frameCount_);
  TrackBar1->setValue(0);
  TrackBar1->blockSignals(false);
  // With the end left at its default, the end box shows the source's duration.
  if (rbEndDefault->isChecked()) rbEndDefaultClick();
  lastPos_ = -1;
  TrackBar1Change();
  TrackTimer1.start();
  const int result = ui().execModal(*this);
  // Playback and timers stop whatever the result, before the range is judged.
  StopPlaying();
  TrackTimer1.stop();
  tmNext.stop();
  if (result != mrOk) {
    range = saved_;
    return false;
  }
  return true;
}

Extended TMovieRangeDlg::CurrentTime() const {
  if (fps_ <= 0) return 0;
  // The time is capped at the duration. On a 250-frame movie at 25 fps, the slider's maximum of
  // 250 gives 10 s and 125 gives 5 s.
  return std::min(Extended(TrackBar1->value()) / fps_, duration_);
}

int32_t TMovieRangeDlg::CurrentFrame() const {
  return std::max(0, TrackBar1->value());
}

QString TMovieRangeDlg::StatusText(int panel) const {
  // Panel numbers outside 0 and 1 are clamped.
  return panels_[std::clamp(panel, 0, 1)]->text();
}

void TMovieRangeDlg::ShowFrame(int32_t frame) {
  // Sound shows no picture.
  if (!reader_ || wave_ || fps_ == kSoundRangeRate || frameCount_ <= 0) return;
  // The slider can stand at frameCount_, one past the last frame, so the frame is clamped: with
  // 250 frames, position 250 shows frame 249.
  reader_->GetFrame(std::clamp(frame, 0, frameCount_ - 1), WMP1->Picture);
  WMP1->update();
}

void TMovieRangeDlg::TrackBar1Change() {
  const int pos = TrackBar1->value();
  // A repeated value of the same position does nothing.
  if (pos == lastPos_) return;
  lastPos_ = pos;
  if (fps_ != 0) ShowFrame(pos);
  panels_[0]->setText(FormatTimeMs(CurrentTime()) + QStringLiteral(" [") +
                      QString::number(CurrentFrame()) + QStringLiteral("]"));
}

void TMovieRangeDlg::sbPlay1Click() {
  sbPlay1->setChecked(true);
  if (playing_ || fps_ <= 0) return;
  playing_ = true;
  // Play at the end starts again from the first frame.
  if (TrackBar1->value() >= frameCount_) TrackBar1->setValue(0);
  playStartFrame_ = TrackBar1->value();
  playStartTick_ = ui().tickCount();
  // Sound plays only with a format of nonzero rate and a source that has sound; the picture runs
  // either way.
  if (soundFormat_.samplesPerSec() > 0 && (wave_ || (reader_ && reader_->HasAudio()))) {
    player_ = std::make_unique<TPassiveStreamer>();
    player_->Setup(soundFormat_, nullptr, nullptr);
    if (reader_ && !wave_)
      reader_->PrepareAudio(0, soundFormat_, fps_ == kSoundRangeRate ? 10 : fps_);
    // -1 tells QueueSound to start counting from playStartFrame_.
    soundQueued_ = -1;
    QueueSound(playStartFrame_);
    player_->Start();
  }
}

void TMovieRangeDlg::QueueSound(int32_t untilFrame) {
  if (!player_) return;
  // Sound is queued up to the time of untilFrame plus half a second.
  const Extended ahead = Extended(untilFrame) / fps_ + kSoundAhead;
  const int32_t align = std::max<int32_t>(1, soundFormat_.blockAlign());
  if (wave_) {
    // Tenths of a second from the file.
    const int64_t rate = soundFormat_.samplesPerSec();
    // For a WAV file, soundQueued_ counts samples from the start time multiplied by the rate: 2 s
    // at 44100 starts at sample 88200.
    if (soundQueued_ < 0) soundQueued_ = Round64(Extended(playStartFrame_) / fps_ * rate);
    const int64_t until = std::min<int64_t>(Round64(ahead * rate), waveSound_->Length());
    // Each buffer holds a tenth of a second: 4410 samples at 44100, each blockAlign bytes long.
    const int32_t block = int32_t(std::max<int64_t>(1, rate / 10));
    while (soundQueued_ < until) {
      auto data = std::make_unique<uint8_t[]>(size_t(block) * size_t(align));
      const int32_t got = waveSound_->ReadAt(soundQueued_, data.get(), block);
      if (got <= 0) break;
      soundQueued_ += got;
      // A negative result from QueueBuffer ends queuing for this call.
      if (player_->QueueBuffer(std::move(data), got * align) < 0) return;
    }
    return;
  }
  // A movie's sound, frame by frame (tenths of a second for a sound range).
  const Extended period = fps_ == kSoundRangeRate ? 0.1L : 1 / fps_;
  // Here soundQueued_ counts periods. At 25 fps from frame 50, called with untilFrame 50, the
  // limit is 2.5 s, so periods 50 to 62 are queued; later calls continue from 63.
  if (soundQueued_ < 0) soundQueued_ = Round64(Extended(playStartFrame_) / fps_ / period);
  std::vector<uint8_t> buffer;
  while (Extended(soundQueued_) * period < std::min(ahead, duration_)) {
    buffer.clear();
    if (!reader_->ReadAudio(int32_t(soundQueued_), buffer, Extended(soundQueued_) * period)) break;
    ++soundQueued_;
    // An empty read still advances the period, so the gap is skipped rather than asked for again.
    if (buffer.empty()) continue;
    auto data = std::make_unique<uint8_t[]>(buffer.size());
    std::copy(buffer.begin(), buffer.end(), data.get());
    if (player_->QueueBuffer(std::move(data), int(buffer.size())) < 0) return;
  }
}

void TMovieRangeDlg::TrackTimer1Timer() {
  if (!playing_) return;
  const uint32_t elapsed = ui().tickCount() - playStartTick_;
  // The frame comes from the clock, not from counting timer ticks, so a late timer skips frames
  // instead of slowing playback: starting at frame 100, after 2000 ms at 25 fps it is frame 150.
  const int32_t frame = playStartFrame_ + Round(fps_ * Extended(elapsed) / 1000);
  // At the end the slider stands at frameCount_, the stop button is checked and playback ends.
  if (frame >= frameCount_) {
    TrackBar1->setValue(frameCount_);
    sbStop1->setChecked(true);
    StopPlaying();
    return;
  }
  TrackBar1->setValue(frame);
  QueueSound(frame);
}

// This may be called when nothing plays; the reader's audio is closed either way.
void TMovieRangeDlg::StopPlaying() {
  playing_ = false;
  if (player_) {
    player_->Stop();
    player_.reset();
  }
  if (reader_) reader_->CloseAudio();
}

void TMovieRangeDlg::sbStop1Click() {
  sbStop1->setChecked(true);
  StopPlaying();
}

void TMovieRangeDlg::sbFirst1Click() {
  sbStop1Click();
  TrackBar1->setValue(0);
  TrackBar1Change();
}

void TMovieRangeDlg::sbLast1Click() {
  sbStop1Click();
  TrackBar1->setValue(TrackBar1->maximum());
  TrackBar1Change();
}

void TMovieRangeDlg::FineStep(int direction) {
  // Stepping stops playback first; otherwise TrackTimer1 would move the slider back.
  if (playing_) sbStop1Click();
  stepDirection_ = direction;
  // QSlider keeps the value within its range, so steps past either end stop there.
  TrackBar1->setValue(TrackBar1->value() + direction * fineStep_);
  tmNext.start();
}

void TMovieRangeDlg::tmNextTimer() {
  if (stepDirection_ == 0) {
    tmNext.stop();
    return;
  }
  TrackBar1->setValue(TrackBar1->value() + stepDirection_ * fineStep_);
}

void TMovieRangeDlg::sbCustomStartClick() {
  rbStartCustom->setChecked(true);
  // The current slider time is written into the range at once.
  range_->FromStart = false;
  range_->StartTime = CurrentTime();
  eStartCustom->setText(FormatTimeMs(range_->StartTime));
}

void TMovieRangeDlg::sbCustomEndClick() {
  rbEndCustom->setChecked(true);
  range_->ToEnd = false;
  range_->EndTime = CurrentTime();
  eEndCustom->setText(FormatTimeMs(range_->EndTime));
}

void TMovieRangeDlg::rbStartDefaultClick() {
  range_->FromStart = true;
  // The default start is held as StartTime 0 with FromStart set.
  range_->StartTime = 0;
  eStartCustom->setText(FormatTimeMs(0));
}

void TMovieRangeDlg::rbEndDefaultClick() {
  range_->ToEnd = true;
  // EndTime 0 stands for the end; the box shows the duration instead.
  range_->EndTime = 0;
  eEndCustom->setText(FormatTimeMs(duration_));
}

void TMovieRangeDlg::rbStartCustomClick() {
  // Choosing Custom alone changes nothing until a time is picked: a time still at 0 keeps the
  // range starting from the start.
  range_->FromStart = range_->StartTime == 0;
}

void TMovieRangeDlg::rbEndCustomClick() {
  // Likewise, an EndTime of 0 keeps the range running to the end.
  range_->ToEnd = range_->EndTime == 0;
}

void TMovieRangeDlg::sbLocateStartClick() {
  // Times are turned back into slider positions with the same fps_: 5 s at 25 fps is position 125.
  TrackBar1->setValue(range_->FromStart ? 0 : Round(range_->StartTime * fps_));
  TrackBar1Change();
}

void TMovieRangeDlg::sbLocateEndClick() {
  TrackBar1->setValue(range_->ToEnd ? TrackBar1->maximum() : Round(range_->EndTime * fps_));
  TrackBar1Change();
}

void TMovieRangeDlg::bOK1Click() {
  StopPlaying();
  // Default ends are resolved to 0 and the duration before comparing. Equal times, such as a
  // custom start and end both at 5 s, are refused and the dialog stays open.
  const Extended start = range_->FromStart ? 0 : range_->StartTime;
  const Extended end = range_->ToEnd ? duration_ : range_->EndTime;
  if (start >= end) {
    ui().showMessage(QStringLiteral("The starting point must come before the ending point"));
    return;
  }
  done(mrOk);
}

}  // namespace kv
