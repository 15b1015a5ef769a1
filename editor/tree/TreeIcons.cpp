/*
 * Draws the project tree's 16-pixel pictures in code and works out each node's place in the list
 * that BuildTreeImages lays out. FolderIcons and EffectIcons paint the two sets. BuildTreeImages
 * pads the folders up to index 20, appends the effects, then repeats the whole list with a red
 * frame. NodeKindImage, TreeImageOf and UpdateTreeImages pick an item's index in that list; the
 * imageCount they take must be the full list's size, because its second half holds the sealed
 * pictures.
 */
#include "editor/tree/TreeIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace kv {

namespace {

constexpr int kSize = 16;
// This is where the effect pictures start; BuildTreeImages pads the folder set up to it.
constexpr int kFirstEffectImage = 20;

struct KindImage {
  TNodeKind kind;
  int32_t image;
};
// nkGifAnim and nkGifFrames share the movie's and the picture clip's images.
constexpr KindImage kKindImages[] = {
    {nkProject, 0}, {nkUserFolder, 2}, {nkQueueFolder, 3}, {nkSubProject, 4}, {nkMovie, 20},
    {nkClip, 21},   {nkBlank, 22},     {nkWarp, 23},       {nkSound, 24},     {nkMusic, 25},
    {nkFilter, 26}, {nkOverlay, 27},   {nkTransition, 28}, {nkGifAnim, 20},   {nkGifFrames, 21},
};

// Each picture is a transparent 16×16 pixmap with a dark outline pen and no antialiasing; f paints
// on it.
QPixmap draw(const std::function<void(QPainter&)>& f) {
  QPixmap px(kSize, kSize);
  px.fill(Qt::transparent);
  QPainter p(&px);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QColor(0x40, 0x40, 0x40));
  f(p);
  return px;
}

QPixmap folder(const QColor& fill, bool open = false) {
  return draw([&](QPainter& p) {
    p.setBrush(fill.darker(115));
    p.drawRect(1, 3, 6, 2);  // the tab
    p.setBrush(fill);
    if (open) {
      QPainterPath path;
      path.moveTo(1, 13);
      path.lineTo(3, 6);
      path.lineTo(15, 6);
      path.lineTo(13, 13);
      path.closeSubpath();
      p.drawPath(path);
    } else {
      p.drawRect(1, 5, 13, 8);
    }
  });
}

QPixmap film(const QColor& fill, bool arrow = false) {
  return draw([&](QPainter& p) {
    p.setBrush(QColor(0x30, 0x30, 0x30));
    p.drawRect(1, 2, 13, 11);
    p.setBrush(fill);
    p.drawRect(4, 4, 7, 7);
    p.setPen(Qt::white);
    // Sprocket holes at rows 3, 6, 9 and 12 down both edges.
    for (int y = 3; y < 13; y += 3) {
      p.drawPoint(2, y);
      p.drawPoint(13, y);
    }
    if (arrow) {
      p.setPen(Qt::yellow);
      p.drawLine(5, 7, 10, 7);
      p.drawLine(8, 5, 10, 7);
      p.drawLine(8, 9, 10, 7);
    }
  });
}

QPixmap note(bool two) {
  return draw([&](QPainter& p) {
    p.setBrush(QColor(0x20, 0x40, 0xA0));
    p.drawEllipse(2, 10, 4, 3);
    p.drawLine(6, 3, 6, 11);
    if (two) {
      p.drawEllipse(9, 9, 4, 3);
      p.drawLine(13, 2, 13, 10);
      p.drawLine(6, 3, 13, 2);
    } else {
      p.drawLine(6, 3, 9, 5);
    }
  });
}

}  // namespace

QList<QPixmap> FolderIcons() {
  const QColor project(0xE0, 0x60, 0x30), folderColour(0xF0, 0xD0, 0x60),
      sequence(0x60, 0xA0, 0xE0), subProject(0xA0, 0x70, 0xC0);
  QList<QPixmap> icons{
      folder(project),             // project
      folder(folderColour, true),  // open folder
      folder(folderColour),        // folder
      folder(sequence),            // sequence
      folder(subProject),          // sub-project
  };
  while (icons.size() < kOpenFolderImageShift) icons << icons[0];
  // The same folders open, where an expanded folder's image index points.
  icons << folder(project, true) << folder(folderColour, true) << folder(folderColour, true)
        << folder(sequence, true) << folder(subProject, true);
  return icons;
}

QList<QPixmap> EffectIcons() {
  return {
      film(QColor(0x80, 0xC0, 0xF0)),  // movie
      draw([](QPainter& p) {           // picture clip
        p.setBrush(QColor(0xB0, 0xE0, 0xFF));
        p.drawRect(1, 2, 13, 11);
        p.setBrush(QColor(0x40, 0xA0, 0x40));
        p.drawPolygon(QPolygon({{2, 12}, {6, 6}, {9, 10}, {11, 8}, {13, 12}}));
      }),
      draw([](QPainter& p) {  // blank
        p.setBrush(Qt::white);
        p.drawRect(1, 2, 13, 11);
      }),
      film(QColor(0x80, 0xC0, 0xF0), true),  // warp
      note(false),                           // sound
      note(true),                            // music
      draw([](QPainter& p) {                 // filter
        p.setBrush(QColor(0xD0, 0xD0, 0xD0));
        p.drawEllipse(2, 2, 11, 11);
        p.setBrush(QColor(0x30, 0x30, 0x30));
        p.drawPie(2, 2, 11, 11, 90 * 16, 180 * 16);
      }),
      draw([](QPainter& p) {  // overlay
        p.setBrush(QColor(0x80, 0xC0, 0xF0));
        p.drawRect(1, 1, 9, 8);
        p.setBrush(QColor(0xF0, 0xA0, 0x40));
        p.drawRect(5, 6, 9, 8);
      }),
      draw([](QPainter& p) {  // transition
        p.setBrush(QColor(0x80, 0xC0, 0xF0));
        p.drawRect(1, 2, 13, 11);
        p.setBrush(QColor(0xF0, 0xA0, 0x40));
        p.drawPolygon(QPolygon({{14, 2}, {14, 13}, {1, 13}}));
      }),
  };
}

int32_t NodeKindImage(TNodeKind kind) {
  for (const KindImage& k : kKindImages)
    if (k.kind == kind) return k.image;
  // -1 shows no picture in the tree model, which draws nothing for an index outside its list.
  return -1;
}

int32_t TreeImageOf(TTreeNodeData* node, int32_t imageCount) {
  if (!node || !node->TreeNode) return -1;
  int32_t image = NodeKindImage(node->Kind);
  // Only folder nodes use the open picture, and only while their item is expanded.
  if (node->TreeNode->expanded() && dynamic_cast<TCustomFolderNode*>(node))
    image += kOpenFolderImageShift;
  // With BuildTreeImages' 29 plain pictures in a 58-picture list, a sealed movie shows 20 + 29 =
  // 49 and a sealed expanded user folder shows 2 + 10 + 29 = 41.
  if (node->GetSealed()) image += imageCount / 2;
  return image;
}

void UpdateTreeImages(TTreeNode* root, int32_t imageCount) {
  // The walk follows getNext and stops at the first item that is neither root nor below it.
  for (TTreeNode* item = root; item && (item == root || item->hasAsParent(root));
       item = item->getNext())
    if (TTreeNodeData* node = NodeOf(item)) item->setImageIndex(TreeImageOf(node, imageCount));
}

QList<QIcon> BuildTreeImages(const QList<QPixmap>& folderIcons, const QList<QPixmap>& effectIcons) {
  QList<QPixmap> plain = folderIcons;
  while (!folderIcons.isEmpty() && plain.size() < kFirstEffectImage) plain << folderIcons[0];
  plain << effectIcons;
  QList<QIcon> all;
  for (const QPixmap& px : plain) all << QIcon(px);
  // px is a copy, so the framed versions never touch the plain ones; end() finishes the painting
  // before the icon is made.
  for (QPixmap px : plain) {
    QPainter p(&px);
    p.setPen(Qt::red);
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, px.width() - 1, px.height() - 1);
    p.end();
    all << QIcon(px);
  }
  return all;
}

}  // namespace kv
