#pragma once
// GIF material in a project. TGifAnimNode plays an animated GIF file: every image is composed once
// on the file's logical screen, at its place, over the picture before it, and at a time the frame
// whose delay interval holds it is shown. TGifFrameNode holds frames made in the program (a
// picture, vector shapes and a delay each), composed when they are drawn.
//
// Both look their frames up by the time since the node's start (plus the in point), so they play
// from their first frame wherever they lie on the timeline. Drawing never changes a frame's
// picture; the frames take the project's frame size when playback or export is prepared.
#include <QStringList>
#include <memory>
#include <vector>

#include "project/MyGifFrameInfo.h"
#include "project/MyTreeNode.h"

namespace kv {

class TGifAnimNode : public TMasterNode {
 public:
  TGifAnimNode(TProjectNode* project, const QString& name, TTreeNode* treeNode);

  TColor BackgroundColor = 0;                      // fills the canvas before DrawAt draws a frame
  bool Transparent = false;                        // the file has a transparent colour
  QString GifVersion = QStringLiteral("Unknown");  // "87a", "89a" or "Unknown"
  int32_t BitsPerPixel = 0;
  int32_t ColorResolution = 0;
  int32_t AspectRatio = 0;
  std::vector<TBitmap> Frames;  // each the whole picture at that point of the animation
  std::vector<int32_t> Delays;  // of each frame, hundredths of a second

  // The sum of the delays once the file is loaded.
  Extended GetDuration() override;
  // Loads the animation; a missing or unreadable file leaves it empty (length 0). An empty name
  // changes nothing.
  void SetFileName(const QString& name) override;
  // Fills the canvas with BackgroundColor, then the frame; False when there is no frame at t.
  bool DrawAt(TBitmap& canvas, Extended t) override;
  // The frame (False when there is none at t), a frame of silence, then the children.
  bool RenderFrame(TBitmap* bitmap, bool wantAudio, Extended t, bool wantVideo) override;
  bool GetInfo(QStringList& lines) override;
  int32_t GetSourceWidth() override;
  int32_t GetSourceHeight() override;
  void SetSourceFPS(Extended) override {}
  Extended GetSourceFPS() override;

  // Draws the frame shown at time local (seconds from the animation's start) at (0, 0): the
  // number of frames that ended at or before it; False, nothing drawn, past the last.
  bool DrawFrameAt(TBitmap& target, Extended local);

  // Durable record, then BackgroundColor.
  void WriteData(TWriter& writer) override;
  void ReadData(TNodeReader& reader) override;

 private:
  Extended localTime(Extended t);
};

// Frames a record may hold.
constexpr int32_t kMaxGifFrames = 999;

class TGifFrameNode : public TMasterNode {
 public:
  // With one new frame.
  TGifFrameNode(TProjectNode* project, const QString& name, TTreeNode* treeNode);
  ~TGifFrameNode() override;

  TBitmap WorkBitmapA;  // shared by the frames: the shapes' scratch bitmap
  TBitmap WorkBitmapB;  // and the bitmap they are composed on
  std::vector<std::unique_ptr<TGifFrameInfo>> GifFrames;  // never empty

  // The sum of the frames' delays.
  Extended GetDuration() override;
  // The frame shown at the node's local time over the canvas (the canvas shows through where the
  // frame draws nothing), then the children drawn.
  bool DrawAt(TBitmap& canvas, Extended t) override;
  // The frame (when video is wanted), then the children rendered. No sound.
  bool RenderFrame(TBitmap* bitmap, bool wantAudio, Extended t, bool wantVideo) override;
  // Every frame takes the project's frame size (pictures are resized, not scaled) and no shape
  // stays selected; then the children.
  void PrepareFrames() override;

  int32_t GetFrameCount() const { return int32_t(GifFrames.size()); }
  // Copies of the last frame are added, or frames are removed from the end; at least one stays.
  void SetFrameCount(int32_t n);
  // Adds count frames at index (after the last for a negative index), copies of the frame at
  // index (of the last frame for a negative index) when copyFrom. False, nothing added, for a count
  // below 1 or an index past the end; False as soon as the list holds 999 frames (adding stops).
  bool InsertFrames(int32_t index, int32_t count, bool copyFrom);
  // Sets the shape geometry and the work bitmaps for drawing on canvas.
  void PrepareCanvas(const TBitmap& canvas);
  // Draws the frame whose interval holds local (the first that ends at or after it) into target;
  // False, nothing drawn, past the last frame.
  bool DrawFrameAt(TBitmap& target, Extended local);

  // Durable record, the frame count, then each frame's stream. A record of no frames reads as
  // one new frame; more than 999 are refused.
  void WriteData(TWriter& writer) override;
  void ReadData(TNodeReader& reader) override;

 private:
  std::unique_ptr<TGifFrameInfo> newFrame();
  Extended localTime(Extended t);
};

}  // namespace kv
