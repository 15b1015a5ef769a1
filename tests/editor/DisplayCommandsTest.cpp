// The display's commands: its background colour, the default view, dragging the picture in
// "Moveable" placement, and the processor meter.
#include <QMouseEvent>
#include <QRegularExpression>

#include "MainFormFixture.h"
#include "editor/base/CpuMeter.h"
#include "editor/commands/DisplayCommands.h"
#include "media/MyRegistry.h"

namespace {

using namespace kv;
using kvtest::MainFormTest;

// Reads the stored background colour; -1 is the default passed to ReadInteger, so the tests read
// -1 as "nothing stored".
int storedBackground() {
  return MyRegistry().ReadInteger(QStringLiteral("Preference"),
                                  QStringLiteral("Video Background Color"), -1);
}

// Runs three triggers in a row on the same window, so each step starts from the colour the
// previous one left.
TEST_F(MainFormTest, BackgroundColourChosenOrDefault) {
  const QColor designed(0x00, 0x23, 0x46);
  ui->colors = {};  // the colour dialog cancelled: nothing changes
  action("Backgroundcolorvideo1")->trigger();
  EXPECT_EQ(control("pBackground")->palette().color(QPalette::Window), designed);
  // A cancelled choice writes nothing, so the key still reads as the -1 default.
  EXPECT_EQ(storedBackground(), -1);

  ui->colors = {RGB(0x10, 0x20, 0x30)};
  action("Backgroundcolorvideo1")->trigger();
  EXPECT_EQ(control("pBackground")->palette().color(QPalette::Window), QColor(0x10, 0x20, 0x30));
  // The stored integer has red in the lowest byte and blue in the highest: RGB(0x10, 0x20, 0x30)
  // is stored as 0x302010.
  EXPECT_EQ(storedBackground(), 0x302010);

  // Default writes the designed colour rather than removing the key, so the stored value is that
  // colour in the same byte layout: (0x00, 0x23, 0x46) becomes 0x00462300.
  action("Defaultbackgroundcolor1")->trigger();
  EXPECT_EQ(control("pBackground")->palette().color(QPalette::Window), designed);
  EXPECT_EQ(storedBackground(), 0x00462300);
}

TEST_F(MainFormTest, DefaultViewIsCentredAtFullSize) {
  // Fit and 25 % are applied first so that Default has to undo both the placement and the zoom.
  action("Fittowindow1")->trigger();
  action("N25percent1")->trigger();
  action("Default1")->trigger();
  EXPECT_TRUE(action("Centered1")->isChecked());
  EXPECT_TRUE(action("N100percent1")->isChecked());
  EXPECT_EQ(control("pDisplay")->size(), QSize(320, 240));
  // Centred means half the spare width, with integer division: a background 801 wide gives x =
  // (801 - 320) / 2 = 240.
  EXPECT_EQ(control("pDisplay")->x(), (control("pBackground")->width() - 320) / 2);
}

TEST_F(MainFormTest, TheDisplayShowsTheWholeFrameAtEveryZoomAfterARefresh) {
  // Frames with a left and a right half of their own, so that a corner of the frame shows.
  SetTreeRenderer([](TProjectNode&, TBitmap& canvas, Extended) {
    // Each frame is filled red, then its right half is painted blue.
    canvas.fill(RGB(200, 0, 0));
    // The blue part starts at width / 2 and spans width - width / 2, so an odd width is covered
    // too: at 161 wide, red is columns 0 to 79 and blue is the 81 columns from 80.
    TCanvas(canvas).painter().fillRect(canvas.width() / 2, 0, canvas.width() - canvas.width() / 2,
                                       canvas.height(), QColor(0, 0, 200));
    return true;
  });
  addBlank();
  // The sequence ends at 100 % so the last round also checks the way back from Fit.
  for (QAction* zoom : {action("N25percent1"), action("N200percent1"), action("Fittowindow1"),
                        action("N100percent1")}) {
    zoom->trigger();
    // Each zoom is drained before the refresh so the refresh sees the new size, and again
    // afterwards so the repaint has landed before the pixels are read.
    drain();
    // After any edit, and behind the dialogs that follow it.
    form->RefreshControls(false);
    drain();
    TBitmap& shown = control<TImagePanel>("VideoImage")->Picture;
    const std::string name = zoom->text().toStdString();
    // The bitmap must match the panel exactly; a stale size from the previous zoom would fail here
    // before any colour is read.
    ASSERT_EQ(QSize(shown.width(), shown.height()), control<TImagePanel>("VideoImage")->size())
        << name;
    const QImage image = shown.asImage().copy();
    // Samples at a quarter and three quarters of the width fall inside the two halves; a shifted
    // or cropped picture would show the wrong colour at one of them.
    EXPECT_EQ(image.pixelColor(shown.width() / 4, shown.height() / 2), QColor(200, 0, 0)) << name;
    EXPECT_EQ(image.pixelColor(shown.width() * 3 / 4, shown.height() / 2), QColor(0, 0, 200))
        << name;
  }
}

TEST_F(MainFormTest, CtrlDragMovesThePictureOnlyWhenMoveable) {
  QWidget* image = control<TImagePanel>("VideoImage");
  // Moves carry NoButton as the changed button, while press and release carry LeftButton; the held
  // buttons and modifiers are passed through unchanged.
  auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButtons buttons,
                  Qt::KeyboardModifiers keys) {
    // The point is given in global coordinates and mapped into the panel, so each event carries
    // both positions consistently.
    const QPointF local = image->mapFromGlobal(global);
    QMouseEvent e(type, local, local, QPointF(global),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, keys);
    QCoreApplication::sendEvent(image, &e);
  };
  auto drag = [&](Qt::KeyboardModifiers keys) {
    // A drag starts 10 pixels inside the panel, moves in two steps to a total offset of (30, 20),
    // then releases there.
    const QPoint from = image->mapToGlobal(QPoint(10, 10));
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, keys);
    send(QEvent::MouseMove, from + QPoint(15, 10), Qt::LeftButton, keys);
    send(QEvent::MouseMove, from + QPoint(30, 20), Qt::LeftButton, keys);
    send(QEvent::MouseButtonRelease, from + QPoint(30, 20), Qt::NoButton, keys);
  };
  // Centred placement is the starting state, so its position is the reference for the first drag.
  const QPoint centred = control("pDisplay")->pos();
  drag(Qt::ControlModifier);  // centred placement: the picture stays
  EXPECT_EQ(control("pDisplay")->pos(), centred);

  action("Moveable1")->trigger();
  const QPoint start = control("pDisplay")->pos();
  drag(Qt::NoModifier);  // without Ctrl nothing moves
  EXPECT_EQ(control("pDisplay")->pos(), start);
  drag(Qt::ControlModifier);
  // The picture follows the whole offset of the drag, not just its first step.
  EXPECT_EQ(control("pDisplay")->pos(), start + QPoint(30, 20));
  EXPECT_FALSE(control("pDisplay")->testAttribute(Qt::WA_SetCursor));  // the cursor is back
}

// Writes its own stat file so that every sample's counters are known; the first value of each
// "cpu" line is user, then nice, system, idle, and the disk wait.
TEST(CpuUsage, TheBusyShareBetweenTwoSamples) {
  kvtest::TempDir dir;
  const QString stat = dir.file(QStringLiteral("stat"));
  struct Step {
    const char* counters;  // the "cpu" line's numbers; nullptr: no file
    bool read;
    double usage;
  };
  // Second step: busy grows by 100 user + 100 system = 200 and idle by 100, so 200 / 300 = 66.7 %.
  // Counters that went back give 0 but still count as read, and the next step measures from them:
  // busy +20, idle +0, so 100 %.
  const Step steps[] = {
      {"100 0 100 800 0 0 0 0 0 0", true, 0},  // the first sample gives 0
      {"200 0 200 900 0 0 0 0 0 0", true, 200.0 / 300 * 100},
      {"200 0 200 1000 0 0 0 0 0 0", true, 0},     // all idle
      {"300 50 250 1000 0 0 0 0 0 0", true, 100},  // all busy
      {"300 50 250 1100 100 0 0 0 0 0", true, 0},  // waiting for the disk counts as idle
      {"10 0 10 10 0 0 0 0 0 0", true, 0},         // counters that went back: nothing to tell
      {"20 0 20 10 0 0 0 0 0 0", true, 100},
      {"x y z", false, 0},
      {nullptr, false, 0},
  };
  TCpuUsage usage(stat);
  for (const Step& s : steps) {
    // Each sample rewrites the file, so TCpuUsage compares against the counters it read the step
    // before.
    if (s.counters)
      kvtest::writeAll(stat,
                       QByteArray("cpu  ") + s.counters + "\ncpu0 1 2 3 4\ncpu1 1 2 3 4\nintr 5\n");
    else
      QFile::remove(stat);
    // The -1 and 0 starting values would show if a successful Sample left them unset.
    double u = -1;
    int processors = 0;
    EXPECT_EQ(usage.Sample(u, processors), s.read) << (s.counters ? s.counters : "no file");
    // After a failed read, the usage and processor values are not checked.
    if (!s.read) continue;
    EXPECT_NEAR(u, s.usage, 1e-9) << s.counters;
    // The two per-processor lines, cpu0 and cpu1, give the processor count in every readable step.
    EXPECT_EQ(processors, 2);
  }

  // The system's own counters: always within range.
  TCpuUsage system;
  double u = -1;
  int processors = 0;
  // The first sample of a fresh object has nothing to compare with, so it reports 0.
  ASSERT_TRUE(system.Sample(u, processors));
  EXPECT_EQ(u, 0);
  EXPECT_GE(processors, 1);
  // The second sample measures real time between the two reads and must stay in 0 to 100.
  ASSERT_TRUE(system.Sample(u, processors));
  EXPECT_GE(u, 0);
  EXPECT_LE(u, 100);
}

TEST(CpuMeter, FillsTheBusyShareFromTheBottom) {
  TCpuMeter meter;
  // The meter is 40 rows high, so each percent of usage is 0.4 rows: 50 % fills 20 rows.
  meter.resize(12, 40);
  struct Case {
    double usage;
    int limeRows;
    const char* hint;
  };
  // The values are clamped into 0 to 100: 250 fills all 40 rows and shows 100 %, and -3 fills none
  // and shows 0 %.
  for (const Case& c : {Case{0, 0, "CPU usage: 0%"}, Case{50, 20, "CPU usage: 50%"},
                        Case{250, 40, "CPU usage: 100%"}, Case{-3, 0, "CPU usage: 0%"}}) {
    meter.SetUsage(c.usage);
    EXPECT_EQ(meter.toolTip(), QString::fromLatin1(c.hint));
    const QImage shot = meter.grab().toImage();
    int lime = 0;
    // Column 6 is in the middle of the 12-pixel width, away from any edge.
    for (int y = 0; y < shot.height(); ++y)
      if (shot.pixelColor(6, y) == QColor(0, 255, 0)) ++lime;
    // The lines at every tenth of the height are drawn over the lime part.
    int lines = 0;
    // The lines lie at y = 4, 8, …, 36; those inside the filled part are subtracted. At 50 % the
    // fill is rows 20 to 39, which holds the lines at 20, 24, 28, 32 and 36, so 15 lime pixels
    // remain.
    for (int y = 4; y < 40; y += 4)
      if (y >= 40 - c.limeRows) ++lines;
    EXPECT_EQ(lime, c.limeRows - lines) << c.usage;
    // The top row shows the grey background only when the meter is not full.
    if (c.limeRows < 40) {
      EXPECT_EQ(shot.pixelColor(6, 0), QColor(0x80, 0x80, 0x80));
    }
  }
}

TEST_F(MainFormTest, TheMeterTicksWhileTheProgramIsActive) {
  // The window is made active first, since the meter is meant to tick only while the program is
  // active.
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), kvtest::kEventBoundMs));
  // The timer slot is called twice so the second tick has two samples to compare.
  form->Commands().Display->tmCUPUsageTimer();
  form->Commands().Display->tmCUPUsageTimer();
  EXPECT_TRUE(timer("tmCUPUsage")->isActive());
  const QRegularExpression hint(QStringLiteral("^CPU usage: (\\d+)%$"));
  // The tooltip must be an integer percentage within 0 to 100.
  const QRegularExpressionMatch m = hint.match(control<TCpuMeter>("pbCPULevel")->toolTip());
  ASSERT_TRUE(m.hasMatch()) << control<TCpuMeter>("pbCPULevel")->toolTip().toStdString();
  EXPECT_GE(m.captured(1).toInt(), 0);
  EXPECT_LE(m.captured(1).toInt(), 100);
}

}  // namespace
