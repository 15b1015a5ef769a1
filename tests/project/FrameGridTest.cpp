// Which frames a node shows on: cuts that fall exactly on a frame's time, at the frame rates of
// film, PAL and NTSC, and a title over a trimmed clip, in the display and in an export as ffmpeg
// decodes it.
#include <gtest/gtest.h>

#include <QDir>
#include <cstring>

#include "ProjectFixtures.h"
#include "RenderFixtures.h"
#include "media/MyMovieWriter.h"
#include "platform/BmpWriter.h"
#include "project/MyExport.h"

using namespace kv;
using namespace kvtest;

namespace {

// The colour of clip i: red and green tell the clip, blue tells a blank from a picture clip.
TColor clipColour(int i, bool picture) {
  return RGB(uint8_t(6 * i + 5), uint8_t(255 - 6 * i), picture ? 200 : 30);
}

std::string hex(TColor c) {
  return QString::number(c, 16).rightJustified(6, '0').toStdString();
}

// The colour of the first pixel of a frame decoded to B, G, R bytes.
TColor firstPixel(const QByteArray& frame) {
  return RGB(uint8_t(frame[2]), uint8_t(frame[1]), uint8_t(frame[0]));
}

struct GridFixture : ProjectFixture {
  TempDir dir;

  // n clips of the given number of frames each, blank and picture clips taking turns, each in a
  // colour of its own.
  void clips(Extended fps, int n, int framesEach) {
    project->SetFrameFormat(16, 12, fps);
    project->OutputKind = kOutputAvi;
    project->WithSound = false;
    for (int i = 0; i < n; ++i) {
      const bool picture = i % 2 == 1;
      const TColor colour = clipColour(i, picture);
      if (!picture) {
        addBlank(track(), framesEach / fps)->BackColor = colour;
        continue;
      }
      // A folder of as many pictures as the clip has frames, one picture a frame.
      const QString folder = dir.file(QStringLiteral("pictures-%1").arg(i));
      QDir().mkpath(folder);
      TBitmap b(4, 4);
      b.fill(colour);
      for (int k = 0; k < framesEach; ++k)
        writeAll(folder + QStringLiteral("/%1.bmp").arg(k, 4, 10, QLatin1Char('0')),
                 encodeBmp24(b));
      auto* clip = addNode<TClipNode>(track(), nkClip, QStringLiteral("pictures"));
      clip->SetPictureSource(folder);
      clip->SetSourceFPS(fps);
    }
    project->Refresh();
  }
  TColor preview(int frame) {
    EXPECT_TRUE(project->PreviewFrame(frame, nullptr, QRect(), nullptr)) << frame;
    return project->CanvasBitmap.pixel(0, 0);
  }
};

}  // namespace

TEST(FrameGrid, EveryFrameShowsItsOwnClipInTheDisplayAndInTheExport) {
  if (!haveTool(QStringLiteral("ffmpeg"))) GTEST_SKIP() << "ffmpeg missing";
  const struct {
    Extended fps;
    int clips;
    int framesEach;
  } cases[] = {
      {15, 40, 1},     {23.976L, 40, 1}, {24, 40, 1}, {25, 40, 1},
      {29.97L, 40, 1}, {30, 40, 1},      {25, 20, 1}, {30, 40, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1 fps, %2 clips of %3 frames")
                     .arg(double(c.fps))
                     .arg(c.clips)
                     .arg(c.framesEach)
                     .toStdString());
    GridFixture f;
    f.clips(c.fps, c.clips, c.framesEach);
    const int frames = c.clips * c.framesEach;
    ASSERT_EQ(f.project->GetFrameCount(), frames);
    const auto expected = [&](int frame) {
      const int clip = frame / c.framesEach;
      return clipColour(clip, clip % 2 == 1);
    };
    for (int k = 0; k < frames; ++k) {
      // Every frame where a clip begins or ends, and a few inside long clips.
      const int inClip = k % c.framesEach;
      if (inClip > 1 && inClip < c.framesEach - 1 && inClip != c.framesEach / 2) continue;
      EXPECT_EQ(hex(f.preview(k)), hex(expected(k))) << "frame " << k;
    }
    const QString file = f.dir.file(QStringLiteral("grid.avi"));
    ASSERT_TRUE(ExportMovie(*f.project, 0, frames, file, 0, nullptr, nullptr));
    const std::vector<QByteArray> decoded = decodedFrames(file, 16, 12);
    ASSERT_EQ(int(decoded.size()), frames);
    for (int k = 0; k < frames; ++k)
      EXPECT_EQ(hex(firstPixel(decoded[size_t(k)])), hex(expected(k))) << "exported frame " << k;
  }
}

TEST(FrameGrid, NodesLieOnWholeFramesWithinTheirParents) {
  GridFixture f;
  TProjectNode& p = *f.project;
  p.SetFrameFormat(16, 12, 25);
  // 1 s, a 0.4 s transition, 1 s; then 0.05 s and 0.04 s, which begin and end between frames.
  TBlankNode* a = addBlank(f.track(), 1);
  TTransNode* x = addTransition(f.track(), 0.4L);
  TBlankNode* b = addBlank(f.track(), 1);
  TBlankNode* c = addBlank(f.track(), 0.05L);
  TBlankNode* d = addBlank(f.track(), 0.04L);
  TBlankNode* e = addBlank(f.track(), 0.02L);  // between two frames: on none
  auto* filter = addNode<TFilterNode>(b, nkFilter, QStringLiteral("filter"));
  auto* late = addNode<TFilterNode>(b, nkFilter, QStringLiteral("late"));
  late->SetOffset(0.9L);
  late->UseNaturalDuration = false;
  late->UserDuration = 2;  // beyond its clip
  p.Refresh();
  const struct {
    TTreeNodeData* node;
    int64_t first, end;
  } cases[] = {
      {a, 0, 25},  {x, 15, 25}, {b, 15, 40}, {filter, 15, 40},   {late, 38, 40},
      {c, 40, 42}, {d, 42, 43}, {e, 43, 43}, {f.track(), 0, 43},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.node->GetCaption().toStdString());
    EXPECT_EQ(k.node->GetFirstFrame(), k.first);
    EXPECT_EQ(k.node->GetEndFrame(), k.end);
  }
  // A time between frames shows the frame on show then.
  EXPECT_EQ(FrameAtTime(1.619L, 25), 40);
  EXPECT_EQ(GridFrame(1.619L, 25), 41);
  EXPECT_TRUE(c->IsActiveAt(1.619L));
  EXPECT_FALSE(d->IsActiveAt(1.619L));
}

TEST(FrameGrid, ATitleOverATrimmedClipCoversTheClipsVisibleFrames) {
  if (!haveTool(QStringLiteral("ffmpeg"))) GTEST_SKIP() << "ffmpeg missing";
  GridFixture f;
  TProjectNode& p = *f.project;
  p.SetFrameFormat(64, 48, 10);
  p.OutputKind = kOutputAvi;
  p.WithSound = false;
  MovieSpec spec;  // 5 s at 10 frames a second, one colour a frame
  spec.frames = 50;
  const QString movie = makeMovie(f.dir, QStringLiteral("five.avi"), spec);
  ASSERT_FALSE(movie.isEmpty());
  addBlank(f.track(), 1)->BackColor = clRed;
  auto* clip = addNode<TMovieNode>(f.track(), nkMovie, QStringLiteral("movie"));
  clip->SetFileName(movie);
  addBlank(f.track(), 1)->BackColor = clBlue;
  // A title with its natural length, added before the clip was trimmed.
  auto* title = addNode<TOverlayNode>(clip, nkOverlay, QStringLiteral("title"));
  title->SetAddOn(QStringLiteral("{A0B8F036-67F4-4B94-8DF9-0B4FA8FA6060}"));
  ASSERT_TRUE(title->AddOn);
  title->TimeData.FindByKind(pkText)->GetPoint(0)->Lines = QStringList{QStringLiteral("MMMM")};
  TFontInfo& font = title->TimeData.FindByKind(pkFont)->GetPoint(0)->Font;
  font.Size = 24;
  font.Color = clWhite;
  // In point 1 s, out point 1 s before the end: frames 10 to 39 of the project show the clip.
  clip->Range = TPartialInfo{false, 1, false, 4};
  p.Refresh();
  ASSERT_EQ(p.GetFrameCount(), 50);
  ASSERT_EQ(clip->GetFirstFrame(), 10);
  ASSERT_EQ(clip->GetEndFrame(), 40);
  EXPECT_EQ(title->GetFirstFrame(), 10);
  EXPECT_EQ(title->GetEndFrame(), 40);

  // A frame with the title has white in it; the clip's own frames and the blanks have none.
  const auto hasTitle = [](const TBitmap& b) {
    for (int y = 0; y < b.height(); ++y)
      for (int x = 0; x < b.width(); ++x)
        if (b.pixel(x, y) == clWhite) return true;
    return false;
  };
  for (int k = 0; k < 50; ++k) {
    ASSERT_TRUE(p.PreviewFrame(k, nullptr, QRect(), nullptr));
    EXPECT_EQ(hasTitle(p.CanvasBitmap), k >= 10 && k < 40) << "frame " << k;
  }
  const QString file = f.dir.file(QStringLiteral("title.avi"));
  ASSERT_TRUE(ExportMovie(p, 0, 50, file, 0, nullptr, nullptr));
  const std::vector<QByteArray> decoded = decodedFrames(file, 64, 48);
  ASSERT_EQ(decoded.size(), 50u);
  for (int k = 0; k < 50; ++k) {
    TBitmap b(64, 48);
    for (int y = 0; y < 48; ++y)
      std::memcpy(b.scanLine(y), decoded[size_t(k)].constData() + y * 64 * 3, 64 * 3);
    EXPECT_EQ(hasTitle(b), k >= 10 && k < 40) << "exported frame " << k;
  }
}
