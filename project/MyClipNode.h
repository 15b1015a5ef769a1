#pragma once
// Clips that need no movie file: TBlankNode is a stretch of solid colour, TClipNode shows the still
// pictures of one folder one after another at a picture rate.
#include <QStringList>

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

class TClipNode : public TMasterNode {
 public:
  TClipNode(TProjectNode* project, const QString& name, TTreeNode* treeNode);

  QString PictureFolder;            // a picture's path is this folder and its file name
  Extended SourceFPS = 0;           // pictures per second
  QStringList Pictures;             // file names found in the folder
  bool KeyedSequence = false;       // lay each picture over the frame by a key colour
  uint8_t KeyColor[3] = {0, 0, 0};  // stored; the drawing does not use it

  // Durable record, PictureFolder, picture rate, then (files of version 2004004 and later)
  // KeyedSequence and the three KeyColor bytes.
  void WriteData(TWriter& writer) override;
  void ReadData(TNodeReader& reader) override;
};

}  // namespace kv
