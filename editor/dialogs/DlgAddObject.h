#pragma once
// The add-object gallery: every kind of new node (clips, sounds, folders, sub-projects) and every
// effect the catalogue offers, in a tree. While an item is chosen, a live example shows it on the
// sample movie "Demo.bin" with sample text; the example's position can be dragged and its sizing
// and level tried on the sliders. The example runs the real node and effect on a project of the
// gallery's own (one frame per second, so frame and second coincide), through its bridge's
// preview record: the user's project is neither changed nor rendered differently meanwhile.
#include <QDialog>
#include <QPoint>
#include <QPointF>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "effects/MyCustomAddOn.h"
#include "media/MyForm.h"
#include "platform/Bitmap.h"
#include "project/MyTreeNode.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QTreeWidget;
class QTreeWidgetItem;

namespace kv {

class TAviReader;
class TProjectNode;

// What a gallery item makes: a node kind, and the effect's identifier for effect items.
struct TCreateInfo {
  TNodeKind Kind = 0;
  QString ID;
};

inline const QString kDemoMovieName = QStringLiteral("Demo.bin");

class TAddObjectDlg : public QDialog, public TMyForm {
  Q_OBJECT
 public:
  // demoFile: the sample movie (the one in the program's data folder when empty).
  explicit TAddObjectDlg(QWidget* owner = nullptr, const QString& demoFile = QString());
  ~TAddObjectDlg() override;

  void SetProject(TProjectNode* project);

  // ---- Set by the caller before showing, read after OK
  TTreeNode* TargetItem = nullptr;  // the project tree item the new node goes to
  uint32_t Kinds = 0;               // bit n allows kind n; 0 allows every kind
  // Where the new node goes once it is made, when it goes elsewhere than TargetItem says.
  std::function<void(TTreeNodeData* node)> Place;
  TTreeNodeData* CreatedNode = nullptr;

  // Shows the gallery modally for TargetItem and Kinds; mrOk when a node was made (CreatedNode),
  // and put in its place. A node that would lie deeper than a project may nest is not kept: the
  // gallery says so and stays open.
  int Execute();
  // The item's kind and effect; none for the root and the folders.
  static std::optional<TCreateInfo> CreateInfoOf(QTreeWidgetItem* item);
  // Rebuilds the gallery for Kinds.
  void FillKinds();
  // The example of item; false (nothing changes) while a frame is being made or a drag handled.
  bool DrawDemo(QTreeWidgetItem* item);
  // One frame of the example.
  void DemoTimerTimer();
  void bOKClick();
  void cbShowClick();
  void ExpandAll();
  void CollapseAll();
  // Drags of the example, in Image1's coordinates.
  void Image1MouseDown(const QPoint& p);
  void Image1MouseMove(const QPoint& p);
  void Image1MouseUp();

  // ---- The example
  bool Unplayable() const { return unplayable_; }
  TTreeNodeData* PreviewNode() const { return previewNode_; }
  const TPreviewState& Preview() const { return preview_; }
  const TBitmap& DemoFrame() const { return demoFrame_; }
  const QStringList& ExampleText() const { return exampleText_; }
  // In the example frame's pixels.
  QPoint ExamplePosition() const { return examplePos_.toPoint(); }
  int FrameCounter() const { return frameCounter_; }

  // ---- Controls, named as the form names them
  QTreeWidget* TreeView1;
  QPushButton* bOK;
  QPushButton* bCancel;
  QComboBox* cbPosition;
  QWidget* pDemo;
  QWidget* Image1;
  QLabel* lbUnplayable;
  QCheckBox* cbShow;
  QSlider* tbSizing;
  QSlider* tbLevel;
  QLabel* lbSizing;
  QLabel* lbLevel;
  QLabel* lbCanMove;
  QPlainTextEdit* mDescriptions;
  QTimer DemoTimer;

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  class DemoImage;

  void BuildControls();
  void FormShow();
  void FormHide();
  void TreeView1Change(QTreeWidgetItem* current, QTreeWidgetItem* previous);
  void SetExampleControls(bool canMove, bool sizing, bool level);
  void FreePreviewNode();
  void ResetExampleText();
  bool Accepts(TNodeKind kind) const;
  QTreeWidgetItem* AddItem(QTreeWidgetItem* parent, const QString& text,
                           std::optional<TCreateInfo> info = std::nullopt);

  TProjectNode* project_ = nullptr;
  // Declared before the gallery's own project: the example's bridge points at it to the end.
  TPreviewState preview_;
  TBitmap still_;  // the sample still picture
  std::unique_ptr<TTreeNodes> previewTree_;
  TProjectNode* previewProject_ = nullptr;
  TTreeNodeData* previewNode_ = nullptr;
  std::unique_ptr<TAviReader> demoReader_;
  TBitmap demoFrame_;
  int frameCounter_ = 0;
  int textCounter_ = 0;
  bool busy_ = false;
  bool dragging_ = false;
  bool rendering_ = false;
  bool freePending_ = false;
  QPoint last_;
  QPointF examplePos_;  // a drag moves it by the pointer's way over the stretched picture
  QStringList exampleText_;
  TFontInfo exampleFont_;  // titles need a font to show the example text in
  QTreeWidgetItem* videoItem_ = nullptr;
  QTreeWidgetItem* shownItem_ = nullptr;  // the item whose example runs
  bool unplayable_ = false;
  bool canClose_ = true;
  bool changing_ = false;
};

}  // namespace kv
