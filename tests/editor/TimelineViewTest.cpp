// The timeline inside the main window: its cursor, zoom, scrolling and coalesced repaint.
#include <QSplitter>
#include <QToolButton>

#include "editor/TimelineFixtures.h"

namespace {

using namespace kv;
using kvtest::TimelineTest;

TEST_F(TimelineTest, ZoomRules) {
  setRate(25);
  TBlankNode* blank = addBlank(100);
  refresh();
  // "=" fits the whole project into the widest picture, never beyond the standard level.
  struct Fit {
    Extended seconds;
    Extended zoom;
    QColor colour;
  } fits[] = {{100, 1.0, QColor(0, 0, 0xFF)},
              {1000, 131070.0L / (1000 * 25 * 4) / 8, QColor(0xFF, 0, 0)}};
  for (const Fit& f : fits) {
    blank->UserDuration = f.seconds;
    refresh();
    QTest::mouseClick(tl->sbZoomNormal, Qt::LeftButton);
    EXPECT_NEAR(double(tl->ZoomLevel()), double(f.zoom), 1e-9) << double(f.seconds);
    EXPECT_EQ(tl->sbZoomNormal->palette().color(QPalette::ButtonText), f.colour);
  }
  EXPECT_NEAR(double(tl->ZoomLevel()), 0.1638, 1e-4);
  EXPECT_EQ(ui->beeps, 0);

  // A one-minute project zooms in to 16 and no further; the cursor keeps its frame both ways.
  blank->UserDuration = 60;
  refresh();
  QTest::mouseClick(tl->sbZoomNormal, Qt::LeftButton);
  tl->SetFramePos(777);
  for (Extended z : {2.0L, 4.0L, 8.0L, 16.0L}) {
    QTest::mouseClick(tl->sbZoomIn, Qt::LeftButton);
    EXPECT_EQ(double(tl->ZoomLevel()), double(z));
    EXPECT_EQ(tl->FramePos(), 777);
    EXPECT_EQ(double(tl->Axis().PixelsPerFrame), double(4 * z));
  }
  QTest::mouseClick(tl->sbZoomIn, Qt::LeftButton);
  EXPECT_EQ(double(tl->ZoomLevel()), 16.0);
  EXPECT_EQ(ui->beeps, 1);
  QTest::mouseClick(tl->sbZoomOut, Qt::LeftButton);
  EXPECT_EQ(double(tl->ZoomLevel()), 8.0);
  EXPECT_EQ(tl->FramePos(), 777);
  // The cursor stands in the middle of the view after a zoom.
  EXPECT_NEAR(tl->sbPos->x(), tl->Image1->width() / 2, 2);

  // A 100-second project at 8 refuses 16: its picture would pass 131070 pixels.
  blank->UserDuration = 100;
  refresh();
  QTest::mouseClick(tl->sbZoomIn, Qt::LeftButton);
  EXPECT_EQ(double(tl->ZoomLevel()), 8.0);
  EXPECT_EQ(ui->beeps, 2);

  // Below the standard level zooming out stops once the whole project is in view.
  blank->UserDuration = 5;  // 500 pixels at 1.0
  refresh();
  QTest::mouseClick(tl->sbZoomNormal, Qt::LeftButton);
  EXPECT_EQ(double(tl->ZoomLevel()), 1.0);
  QTest::mouseClick(tl->sbZoomOut, Qt::LeftButton);
  EXPECT_EQ(double(tl->ZoomLevel()), 1.0);
  EXPECT_EQ(ui->beeps, 3);
}

TEST_F(TimelineTest, CursorLengthAndScrolling) {
  setRate(25);
  TBlankNode* blank = addBlank(100);
  refresh();
  ASSERT_EQ(tl->MaxFrames(), 2500);
  tl->SetFramePos(-5);
  EXPECT_EQ(tl->FramePos(), 0);
  tl->SetFramePos(100000);
  EXPECT_EQ(tl->FramePos(), 2500);
  EXPECT_EQ(double(tl->CursorPixels()), double(tl->TotalPixels()));
  EXPECT_EQ(form->StatusText(0), QStringLiteral("Frame:2500   0h:01m:40s:00ms"));

  // Keeping the cursor in view: a cursor past the right edge comes to the left edge.
  tl->ScrollToCursor(0);
  drain();
  EXPECT_EQ(tl->sbPos->x(), 0);
  EXPECT_EQ(tl->Axis().ScrollOffset, 10000);
  tl->SetFramePos(10);
  EXPECT_LT(tl->sbPos->x(), 0);
  tl->KeepCursorVisible();
  EXPECT_EQ(tl->Axis().ScrollOffset, 0);  // centred, which cannot go before the start
  tl->SetFramePos(2000);
  tl->KeepCursorVisible();
  EXPECT_EQ(tl->sbPos->x(), 0);

  // Clicks on the scroll track page by the thumb's width when it is wide, dragging the cursor
  // button moves the cursor and asks for the frame.
  blank->UserDuration = 20;  // 2000 pixels: the thumb covers more than a tenth of its track
  refresh();
  tl->Scroll()->SetThumbPos(0);
  const Extended thumb = tl->Scroll()->ThumbWidth();
  QTest::mouseClick(tl->pScroll, Qt::LeftButton, Qt::NoModifier,
                    QPoint(tl->pScroll->width() - 2, 5));
  EXPECT_NEAR(double(tl->Scroll()->ThumbPos()), double(tl->sbScroll->width()), 0.5);
  EXPECT_EQ(double(tl->Scroll()->ThumbWidth()), double(thumb));
  tl->Scroll()->SetThumbPos(0);
  tl->SetFramePos(0);
  rendered.clear();
  QTest::mousePress(tl->sbPos, Qt::LeftButton, Qt::NoModifier, QPoint(4, 8));
  QTest::mouseMove(tl->sbPos, QPoint(4 + 200, 8));
  QTest::mouseRelease(tl->sbPos, Qt::LeftButton, Qt::NoModifier, QPoint(4 + 200, 8));
  drain();
  EXPECT_EQ(tl->FramePos(), 50);
  EXPECT_EQ(rendered, std::vector<int32_t>{50});

  // A length shorter than the view holds as given; the thumb fills its track, the cursor is
  // held within the new end.
  tl->SetFramePos(2000);
  blank->UserDuration = 2;
  refresh();
  EXPECT_EQ(tl->MaxFrames(), 50);
  EXPECT_EQ(tl->FramePos(), 50);
  EXPECT_EQ(tl->sbScroll->width(), tl->pScroll->width());
  EXPECT_EQ(tl->Axis().ScrollOffset, 0);
}

TEST_F(TimelineTest, TheVerticalThumbReachesTheLastRow) {
  setRate(25);
  TBlankNode* clip = addBlank(10);
  std::vector<TFilterNode*> effects;
  for (int i = 0; i < 20; ++i)
    effects.push_back(add<TFilterNode>(kv::nkFilter, clip, QStringLiteral("effect %1").arg(i)));
  refresh();
  auto* split = form->findChild<QSplitter*>(QStringLiteral("SplitterBottom"));
  ASSERT_NE(split, nullptr);
  const int whole = split->sizes()[0] + split->sizes()[1];
  // At the window's own size and at a taller and a lower timeline, the thumb dragged to the foot
  // of its track shows the last row whole; dragged back up, the first.
  for (int bottom : {split->sizes()[1], 400, 140}) {
    split->setSizes({whole - bottom, bottom});
    drain();
    const int track = tl->pVertBox->height() - tl->sbVertScroll->height();
    QTest::mousePress(tl->sbVertScroll, Qt::LeftButton, Qt::NoModifier, QPoint(6, 8));
    QTest::mouseMove(tl->sbVertScroll, QPoint(6, 8 + track + 50));
    QTest::mouseRelease(tl->sbVertScroll, Qt::LeftButton, Qt::NoModifier,
                        QPoint(6, 8 + track + 50));
    drain();
    EXPECT_EQ(tl->sbVertScroll->y(), track) << bottom;
    const QRect last = effects.back()->TimelineRect;
    EXPECT_GE(last.top(), 0) << bottom;
    EXPECT_LE(last.bottom(), tl->Image1->height() - 1) << bottom;
    EXPECT_EQ(tl->Picture().pixelColor(last.left() + 1, last.center().y()),
              TCanvas::toQColor(effects.back()->GetDisplayColor()))
        << bottom;

    QTest::mousePress(tl->sbVertScroll, Qt::LeftButton, Qt::NoModifier, QPoint(6, 8));
    QTest::mouseMove(tl->sbVertScroll, QPoint(6, 8 - track - 50));
    QTest::mouseRelease(tl->sbVertScroll, Qt::LeftButton, Qt::NoModifier,
                        QPoint(6, 8 - track - 50));
    drain();
    EXPECT_EQ(clip->TimelineRect.top(), tl->TrackDraw()->TrackTop()) << bottom;
    EXPECT_EQ(tl->TrackDraw()->VerticalOffset(), 0) << bottom;
  }
}

TEST_F(TimelineTest, CtrlOnTheScrollButtonJumpsOnce) {
  setRate(25);
  addBlank(100);
  refresh();
  tl->Scroll()->SetThumbPos(0);
  QTest::mousePress(tl->sbSmallRight, Qt::LeftButton, Qt::ControlModifier);
  EXPECT_EQ(tl->Scroll()->RepeatMode(), 21);
  const int end = tl->pScroll->width() - tl->sbScroll->width();
  EXPECT_TRUE(QTest::qWaitFor([&] { return tl->sbScroll->x() == end; }, kvtest::kEventBoundMs));
  // Still pressed: the jump is done and nothing repeats.
  EXPECT_EQ(tl->Scroll()->RepeatMode(), 0);
  EXPECT_FALSE(tl->tmSmallHorz->isActive());
  QTest::mouseRelease(tl->sbSmallRight, Qt::LeftButton, Qt::ControlModifier);

  // Without Ctrl one step of 1 % of the free track, repeating while held.
  QTest::mousePress(tl->sbSmallLeft, Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return tl->sbScroll->x() < end; }, kvtest::kEventBoundMs));
  EXPECT_TRUE(tl->tmSmallHorz->isActive());
  QTest::mouseRelease(tl->sbSmallLeft, Qt::LeftButton);
  EXPECT_EQ(tl->Scroll()->RepeatMode(), 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !tl->tmSmallHorz->isActive(); }, kvtest::kEventBoundMs));
}

TEST_F(TimelineTest, RepaintsAreCoalesced) {
  // An empty project paints too: its length is the frame limit.
  const int before = tl->Repaints();
  for (int i = 0; i < 50; ++i) tl->RequestRepaint();
  drain();
  EXPECT_EQ(tl->Repaints(), before + 1);
  ASSERT_FALSE(tl->Picture().isNull());
  EXPECT_EQ(tl->Picture().size(), tl->Image1->size());
  EXPECT_EQ(tl->Picture().pixelColor(tl->Picture().width() / 2, tl->Picture().height() - 5),
            TCanvas::toQColor(kTrackBackground));

  // Ruler in frames and back: each a repaint.
  QTest::mouseClick(tl->sbMode1, Qt::LeftButton);
  EXPECT_FALSE(tl->ShowSecond());
  QTest::mouseClick(tl->sbMode2, Qt::LeftButton);
  EXPECT_TRUE(tl->ShowSecond());
  drain();
  EXPECT_GE(tl->Repaints(), before + 2);
}

TEST_F(TimelineTest, LeftStripToggles) {
  QTest::mouseClick(tl->sbRepeat, Qt::LeftButton);
  EXPECT_TRUE(tl->RepeatMode);
  QTest::mouseClick(tl->sbSoundSuppress, Qt::LeftButton);
  EXPECT_FALSE(form->Project->PreviewSound);
  QTest::mouseClick(tl->sbPreviewVideo, Qt::LeftButton);
  EXPECT_FALSE(form->Project->PreviewVideo);
  QTest::mouseClick(tl->sbRepeat, Qt::LeftButton);
  QTest::mouseClick(tl->sbSoundSuppress, Qt::LeftButton);
  EXPECT_FALSE(tl->RepeatMode);
  EXPECT_TRUE(form->Project->PreviewSound);
}

}  // namespace
