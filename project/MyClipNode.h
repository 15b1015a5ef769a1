#pragma once
// Clips that need no movie file: TBlankNode is a stretch of solid colour, TClipNode shows the still
// pictures of one folder one after another at a picture rate.
#include <QStringList>
#include <memory>

#include "project/MyTreeNode.h"

namespace kv {

class TBlankNode : public TMasterNode {
 public:
  TBlankNode(TProjectNode* project, const QString& name, TTreeNode* treeNode);

  TColor BackColor = 0;

  // Fills the frame with BackColor and hands on a frame of silence, then the children.
  bool RenderFrame(TBitmap* bitmap, bool wantAudio, Extended t, bool wantVideo) override;
  bool DrawAt(TBitmap& canvas, Extended t) override;

  // Durable record, then BackColor.
  void WriteData(TWriter& writer) override;
  void ReadData(TNodeReader& reader) override;
};

// The pictures of a folder (".jpg", ".jpeg", ".bmp" and ".gif" files, in any case, ordered by
// name without regard to case), one after another at the picture rate, each stretched over the
// frame. In a keyed sequence picture 0 is stretched over the frame and every later picture is laid
// over the ones before it, unscaled, without the pixels of its key colour (the colour of its
// bottom-left pixel): the frame for picture i is always pictures 0 to i, whether it is reached by
// playing or by seeking. A picture that can not be read gives a black frame.
class TClipNode : public TMasterNode {
 public:
  TClipNode(TProjectNode* project, const QString& name, TTreeNode* treeNode);
  ~TClipNode() override;

  QString PictureFolder;            // a picture's path is this folder and its file name
  Extended SourceFPS = 0;           // pictures per second
  QStringList Pictures;             // file names found in the folder
  bool KeyedSequence = false;       // lay each picture over the frame by a key colour
  uint8_t KeyColor[3] = {0, 0, 0};  // stored; the drawing does not use it

  // PictureFolder := path, the folder is listed again and the length worked out.
  void SetPictureSource(const QString& path);
  // Lists the pictures of PictureFolder into Pictures.
  bool ScanPictures();
  int32_t GetPictureCount() const { return int32_t(Pictures.size()); }
  // The path of picture i: the folder, a separator and the name.
  QString PicturePath(int32_t index) const;
  // Why pictures of the folder would show black: the first that can not be read, with its
  // reason, and how many of them can not; empty when every picture can be shown. Reads each
  // picture once, so it is asked when the source is chosen or read, not per frame.
  QString RefusedPictures() const;

  // The natural length is count / rate (1 s without a rate), and with a rate the user length
  // follows it.
  void _CalcDuration() override;
  Extended GetNaturalDuration() override;
  // Rates of 0 and below are ignored.
  void SetSourceFPS(Extended fps) override;
  Extended GetSourceFPS() override { return SourceFPS; }
  // The first picture's size; 320 x 240 when there is none or it can not be read.
  int32_t GetSourceWidth() override;
  int32_t GetSourceHeight() override;

  // The picture at the node's source time (in point + t - start), a frame of silence, then the
  // children. False (a black frame) when the picture can not be shown.
  bool RenderFrame(TBitmap* bitmap, bool wantAudio, Extended t, bool wantVideo) override;
  bool DrawAt(TBitmap& canvas, Extended t) override;

  // Durable record, PictureFolder, picture rate, then (files of version 2004004 and later)
  // KeyedSequence and the three KeyColor bytes. Reading lists the folder again.
  void WriteData(TWriter& writer) override;
  void ReadData(TNodeReader& reader) override;

 private:
  // The picture shown at source time t: Round(rate x t) within the list.
  int32_t PictureIndexAt(Extended t) const;
  // Loads picture index into the cache; false when it can not be read.
  bool LoadPicture(int32_t index);
  bool DrawPicture(TBitmap& target, Extended t);
  bool DrawKeyed(TBitmap& target, Extended t);
  bool DrawSource(TBitmap& target, Extended t);

  struct Cache;
  std::unique_ptr<Cache> cache_;
};

}  // namespace kv
