// Playing the project in the window: from the cursor to the next stop point, over and over with
// repeat on, the buttons to the start and the end, the stop button and Escape. The scripted UI's
// clock moves only when the program sleeps, so every run is the same.
#include <QApplication>
#include <QTimer>

#include "MainFormFixture.h"
#include "media/MyWavePlayer.h"

namespace {

using namespace kv;
using kvtest::MainFormTest;

class PlayTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    addBlank(nullptr, 10);  // 150 frames
  }
  void stopPointsAt(std::initializer_list<Extended> seconds) {
    for (Extended s : seconds) form->Project->Pegs.AddPoint(s);
    form->Project->Pegs.Sort();
  }
  // Watches the cursor while playing; `act` is asked after each new position and may press
  // buttons. Gives up (pressing stop) after many frames, so a loop that never ends fails.
  void watch(const std::function<void(int32_t frame)>& act) {
    auto* poll = new QTimer(form.get());
    poll->setInterval(0);
    QObject::connect(poll, &QTimer::timeout, form.get(), [this, act, poll] {
      if (!playCommands().Playing()) return;
      const int32_t f = form->Timeline->FramePos();
      if (seen.empty() || seen.back() != f) {
        seen.push_back(f);
        if (duringPlay.empty()) {
          duringPlay = {button("sbFirst1")->isEnabled(), button("sbLast1")->isEnabled(),
                        control("pLeft")->isEnabled(), button("sbStop1")->isEnabled()};
        }
        act(f);
      }
      if (seen.size() > 2000) {
        gaveUp = true;
        button("sbStop1")->click();
      }
      if (!playCommands().Playing()) poll->stop();
    });
    poll->start();
  }
  void play() {
    QTest::mouseClick(button("sbPlay1"), Qt::LeftButton);
    drain();
  }

  std::vector<int32_t> seen;
  std::vector<bool> duringPlay;
  bool gaveUp = false;
};

TEST_F(PlayTest, FromTheCursorToTheNextStopPoint) {
  stopPointsAt({2, 4});
  form->Timeline->SetFramePos(45);
  watch([](int32_t) {});
  play();
  ASSERT_FALSE(seen.empty());
  EXPECT_FALSE(gaveUp);
  EXPECT_GE(seen.front(), 45);
  EXPECT_EQ(*std::max_element(seen.begin(), seen.end()), 60);
  EXPECT_EQ(form->Timeline->FramePos(), 60);
  EXPECT_TRUE(button("sbStop1")->isChecked());
  EXPECT_FALSE(playCommands().Playing());
  EXPECT_FALSE(form->Project->IsBusy());
  // While it played, only the stop button worked; afterwards everything is back.
  EXPECT_EQ(duringPlay, (std::vector<bool>{false, false, false, true}));
  EXPECT_TRUE(button("sbFirst1")->isEnabled());
  EXPECT_TRUE(button("sbPlay1")->isEnabled());
  EXPECT_TRUE(control("pLeft")->isEnabled());
}

TEST_F(PlayTest, FromAStopPointToTheNextOne) {
  // The end button puts the cursor on a stop point; playing from there goes on to the next.
  stopPointsAt({2, 4});
  form->Timeline->SetFramePos(10);
  QTest::mouseClick(button("sbLast1"), Qt::LeftButton);
  ASSERT_EQ(form->Timeline->FramePos(), 30);
  watch([](int32_t) {});
  play();
  EXPECT_FALSE(gaveUp);
  EXPECT_GT(seen.size(), 10u);
  EXPECT_EQ(form->Timeline->FramePos(), 60);
}

TEST_F(PlayTest, RepeatComesBackToTheStopPointBeforeTheCursorUntilStopped) {
  stopPointsAt({2, 4});
  form->Timeline->sbRepeat->click();
  ASSERT_TRUE(form->Timeline->RepeatMode);
  form->Timeline->SetFramePos(45);
  int rounds = 0;
  watch([&](int32_t f) {
    if (f == 30 && ++rounds == 2) button("sbStop1")->click();  // the second time round
  });
  play();
  EXPECT_FALSE(gaveUp);
  EXPECT_EQ(rounds, 2);
  // 45 up to 60, then twice from 30: nothing outside the stop points.
  EXPECT_EQ(*std::min_element(seen.begin(), seen.end()), 30);
  EXPECT_EQ(*std::max_element(seen.begin(), seen.end()), 60);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 60), 2);
  EXPECT_TRUE(button("sbStop1")->isChecked());
  EXPECT_FALSE(playCommands().Playing());
  EXPECT_FALSE(form->Project->IsBusy());
}

TEST_F(PlayTest, EscapeAsksAndStopsEvenWithRepeatOn) {
  form->Timeline->sbRepeat->click();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), kvtest::kEventBoundMs));
  ui->answers = {mrCancel, mrOk};
  int presses = 0;
  watch([&](int32_t f) {
    // Twice: the first answer keeps it playing, the second stops it.
    if ((f == 20 && presses == 0) || (f == 40 && presses == 1)) {
      ++presses;
      QWidget* focus = QApplication::focusWidget();
      QTest::keyClick(focus ? focus : form.get(), Qt::Key_Escape);
    }
  });
  play();
  EXPECT_FALSE(gaveUp);
  EXPECT_EQ(presses, 2);
  EXPECT_EQ(ui->shown, (QStringList{"Stop the process?", "Stop the process?"}));
  EXPECT_GE(seen.back(), 40);
  EXPECT_LT(seen.back(), 150);
  EXPECT_TRUE(button("sbStop1")->isChecked());
  EXPECT_FALSE(playCommands().Playing());
}

TEST_F(PlayTest, OneEscapeAsksOnceWhereverTheFocusIs) {
  // The stop button has the focus while playing; the window around it must not take the same
  // press for a second one once the question is answered.
  struct Counter : QObject {
    int escapes = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape)
        ++escapes;
      return false;
    }
  } window;
  form->installEventFilter(&window);
  ui->answers = {mrOk};
  watch([&](int32_t f) {
    if (f == 10) {
      button("sbStop1")->setFocus();
      QTest::keyClick(button("sbStop1"), Qt::Key_Escape);
    }
  });
  play();
  form->removeEventFilter(&window);
  EXPECT_EQ(ui->shown, QStringList{"Stop the process?"});
  EXPECT_EQ(window.escapes, 0);
  EXPECT_LT(form->Timeline->FramePos(), 150);
}

TEST_F(PlayTest, FirstAndLastWithAndWithoutStopPoints) {
  struct Case {
    bool stops;  // stop points at 2 s and 4 s
    int32_t cursor;
    bool toEnd;
    int32_t expected;
  };
  const Case cases[] = {
      {false, 45, false, 0}, {false, 45, true, 150},  // no stop point: the ends
      {true, 45, false, 31}, {true, 45, true, 60},    // the stop points around the cursor
      {true, 31, false, 31}, {true, 60, true, 150},   // none after the cursor: the end
      {true, 0, false, 0},   {true, 90, false, 61},
  };
  for (const Case& c : cases) {
    form->Project->Pegs.Clear();
    if (c.stops) stopPointsAt({2, 4});
    form->Timeline->SetFramePos(c.cursor);
    drain();
    rendered.clear();
    QTest::mouseClick(c.toEnd ? button("sbLast1") : button("sbFirst1"), Qt::LeftButton);
    drain();
    EXPECT_EQ(form->Timeline->FramePos(), c.expected) << c.cursor << (c.toEnd ? " last" : " first");
    EXPECT_EQ(rendered, std::vector<int32_t>{c.expected}) << c.cursor;
    EXPECT_TRUE(button("sbStop1")->isChecked());
  }
}

// Without a usable sound device the user hears why before anything moves; playing then runs on
// the clock without sound from where it began, the display and the status bar at the same frame
// at every step, to the end. Cancelling the message plays nothing.
TEST_F(MainFormTest, PlayingWithoutASoundDeviceTellsWhyFirstThenShowsTheFramesItCounts) {
  kvtest::ScopedEnv device("KINOVANTA_AUDIO_DEVICE", "nosuchdev");
  for (int k = 0; k < 60; ++k) addBlank(nullptr, 1 / 15.0L)->BackColor = kvtest::colourOfFrame(k);
  ASSERT_EQ(form->Root().FrameCount(), 60);
  // The user takes three seconds over the message.
  ui->whileShown = [this](const QString&) { ui->sleep(3000); };
  std::vector<int32_t> seen;  // the frames the status bar gave, each once
  std::vector<int32_t> differing;
  auto* poll = new QTimer(form.get());
  poll->setInterval(0);
  QObject::connect(poll, &QTimer::timeout, form.get(), [&] {
    if (!playCommands().Playing()) return;
    const QString status = form->StatusText(0);
    const int32_t frame = status.mid(6, status.indexOf(' ') - 6).toInt();
    if (!seen.empty() && seen.back() == frame) return;
    seen.push_back(frame);
    // The end position shows the last frame.
    const TBitmap& shown = control<TImagePanel>("VideoImage")->Picture;
    if (shown.pixel(shown.width() / 2, shown.height() / 2) !=
        kvtest::colourOfFrame(std::min(frame, 59)))
      differing.push_back(frame);
  });
  poll->start();

  // Play from a frame the display shows, the message answered: the message is the only one
  // shown.
  const auto play = [&](int32_t from, int answer) {
    ui->shown.clear();
    ui->answers = {answer};
    SendMessage(form.get(), WM_GOTOFRAME, 0, from);
    drain();
    QTest::mouseClick(button("sbPlay1"), Qt::LeftButton);
    drain();
    EXPECT_EQ(ui->shown, QStringList{kNoSoundDevice});
  };
  play(10, mrCancel);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(form->Timeline->FramePos(), 10);
  EXPECT_TRUE(button("sbStop1")->isChecked());

  play(0, mrOk);
  ASSERT_FALSE(seen.empty());
  EXPECT_LE(seen.front(), 1);
  EXPECT_GT(seen.size(), 30u);  // frame after frame, not a jump to the end
  EXPECT_EQ(seen.back(), 60);
  EXPECT_EQ(differing, std::vector<int32_t>{});
  EXPECT_EQ(form->Timeline->FramePos(), 60);
  EXPECT_FALSE(playCommands().Playing());
  EXPECT_FALSE(form->Project->IsBusy());

  // Repeating between stop points asks once, not every time round.
  form->Project->Pegs.AddPoint(1);
  form->Project->Pegs.AddPoint(2);
  form->Timeline->sbRepeat->click();
  ASSERT_TRUE(form->Timeline->RepeatMode);
  int rounds = 0;
  QObject::connect(poll, &QTimer::timeout, form.get(), [&] {
    if (playCommands().Playing() && seen.back() == 15 && ++rounds == 3) button("sbStop1")->click();
  });
  seen.clear();
  play(20, mrOk);
  EXPECT_EQ(rounds, 3);
  EXPECT_EQ(differing, std::vector<int32_t>{});
}

}  // namespace
