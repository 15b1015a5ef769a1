// The add-object gallery: the entries each kind mask offers, what OK makes and refuses, and the
// live example on the sample movie, which runs in a project of its own so that the user's
// project is neither changed nor rendered differently while the gallery is open.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>

#include "EditorFixtures.h"
#include "MainFormFixture.h"
#include "editor/base/ImagePanel.h"
#include "editor/dialogs/DlgAddObject.h"
#include "editor/dialogs/MyExportProgress.h"
#include "editor/dialogs/MyProjProp.h"
#include "editor/dialogs/MyPropDlg.h"
#include "editor/timeline/MyTimeline.h"
#include "media/MyAVICompress.h"
#include "media/MyAviWriter.h"
#include "media/MyCommonParams.h"
#include "project/MyAddOnNode.h"
#include "project/MyClipNode.h"
#include "project/MyMovieNode.h"
#include "project/RenderFixtures.h"

namespace {

using namespace kv;
using kvtest::ProjectOfItsOwn;

QStringList childTexts(QTreeWidgetItem* item) {
  QStringList texts;
  for (int i = 0; item && i < item->childCount(); ++i) texts << item->child(i)->text(0);
  return texts;
}

QTreeWidgetItem* find(TAddObjectDlg& d, const QString& text) {
  const auto items = d.TreeView1->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
  return items.isEmpty() ? nullptr : items.first();
}

// A gallery on a project of its own, aimed at the project's root.
struct Gallery : ProjectOfItsOwn {
  std::unique_ptr<TAddObjectDlg> dlg;
  explicit Gallery(const QString& demo = QString()) {
    dlg = std::make_unique<TAddObjectDlg>(nullptr, demo);
    dlg->SetProject(project);
    dlg->TargetItem = project->TreeNode;
  }
  // Runs the gallery with handler and returns what it returned.
  int run(std::function<int(TAddObjectDlg&)> handler) {
    onDialog<TAddObjectDlg>(std::move(handler));
    return dlg->Execute();
  }
};

TEST(AddObjectDlg, KindMasksChooseTheEntries) {
  Gallery g;
  const QStringList all{"Video",           "Fast/Slow-motion video",
                        "Music-clip base", "Audio",
                        "Empty frames",    "Bitmap Clips",
                        "Group",           "Sub-project",
                        "Overlays",        "Transitions",
                        "Filters"};
  const struct {
    uint32_t kinds;
    QStringList entries;
    QString chosen;
  } cases[] = {
      {0, all, "Root"},
      {1u << nkMovie, {"Video", "Empty frames", "Bitmap Clips"}, "Video"},
      {kEffectKinds, {"Audio", "Overlays", "Filters"}, "Root"},
      {kVideoKinds,
       {"Video", "Fast/Slow-motion video", "Music-clip base", "Empty frames", "Bitmap Clips",
        "Group", "Sub-project", "Transitions"},
       "Video"},
  };
  for (const auto& c : cases) {
    g.dlg->Kinds = c.kinds;
    g.run([&](TAddObjectDlg& d) {
      QTreeWidgetItem* root = d.TreeView1->topLevelItem(0);
      EXPECT_EQ(root->text(0), QStringLiteral("Root"));
      EXPECT_EQ(childTexts(root), c.entries) << c.kinds;
      EXPECT_EQ(d.TreeView1->currentItem()->text(0), c.chosen) << c.kinds;
      EXPECT_EQ(d.bOK->isEnabled(), c.chosen != "Root");
      return int(mrCancel);
    });
  }
  // Every offered effect under its folder; so many entries open the root only.
  QList<TAddOnListItem> offered;
  g.project->AddOnManager->FillList(offered);
  g.dlg->Kinds = 0;
  g.run([&](TAddObjectDlg& d) {
    int effects = 0;
    for (const char* folder : {"Overlays", "Transitions", "Filters"})
      effects += find(d, folder)->childCount();
    EXPECT_EQ(effects, offered.size());
    EXPECT_TRUE(d.TreeView1->topLevelItem(0)->isExpanded());
    EXPECT_FALSE(find(d, "Filters")->isExpanded());
    d.ExpandAll();
    EXPECT_TRUE(find(d, "Filters")->isExpanded());
    // Collapsing opens the root again and chooses it.
    d.CollapseAll();
    EXPECT_FALSE(find(d, "Filters")->isExpanded());
    EXPECT_TRUE(d.TreeView1->topLevelItem(0)->isExpanded());
    return int(mrCancel);
  });
  EXPECT_EQ(g.dlg->CreatedNode, nullptr);
}

TEST(AddObjectDlg, OkMakesTheChosenNodeAndRefusesWhatCannotBe) {
  Gallery g;
  const QByteArray before = g.bytes();
  // A folder with children is no choice; Video asks for its file, and no file keeps the
  // gallery open with nothing made.
  EXPECT_EQ(g.run([&](TAddObjectDlg& d) {
    d.TreeView1->setCurrentItem(find(d, "Filters"));
    EXPECT_FALSE(d.bOK->isEnabled());
    d.bOKClick();
    EXPECT_EQ(d.result(), 0);
    d.TreeView1->setCurrentItem(find(d, "Video"));
    EXPECT_TRUE(d.bOK->isEnabled());
    d.bOK->click();
    EXPECT_EQ(d.result(), 0);
    EXPECT_TRUE(g.ui->shown.contains("Select Movie"));
    d.bCancel->click();
    return int(mrCancel);
  }),
            int(mrCancel));
  EXPECT_EQ(g.dlg->CreatedNode, nullptr);
  EXPECT_EQ(g.bytes(), before);

  // With a file: a movie node named after it, as the project's child.
  const QString file = g.movie("clip.avi");
  g.ui->fileNames = {file};
  ASSERT_EQ(g.run([](TAddObjectDlg& d) {
    d.TreeView1->setCurrentItem(find(d, "Video"));
    d.bOK->click();
    return d.result();
  }),
            int(mrOk));
  auto* movie = dynamic_cast<TMovieNode*>(g.dlg->CreatedNode);
  ASSERT_TRUE(movie);
  EXPECT_EQ(movie->FileName, file);
  EXPECT_EQ(movie->GetCaption(), QStringLiteral("Movie: clip.avi"));
  EXPECT_EQ(movie->GetParentNode(), g.project);

  // An effect takes its effect and its name.
  g.dlg->Kinds = 0;
  ASSERT_EQ(g.run([](TAddObjectDlg& d) {
    d.ExpandAll();
    d.TreeView1->setCurrentItem(find(d, "Emboss filter"));
    d.bOK->click();
    return d.result();
  }),
            int(mrOk));
  auto* filter = dynamic_cast<TFilterNode*>(g.dlg->CreatedNode);
  ASSERT_TRUE(filter && filter->AddOn);
  EXPECT_EQ(filter->GetCaption(), QStringLiteral("Emboss filter"));

  // Under a clip "as a child" is refused with its message.
  g.dlg->TargetItem = movie->TreeNode;
  g.ui->shown.clear();
  EXPECT_EQ(g.run([](TAddObjectDlg& d) {
    EXPECT_EQ(d.cbPosition->currentIndex(), 2);  // after the clip, as it cannot have children
    d.cbPosition->setCurrentIndex(0);
    d.TreeView1->setCurrentItem(find(d, "Group"));
    d.bOK->click();
    EXPECT_EQ(d.result(), 0);
    d.bCancel->click();
    return int(mrCancel);
  }),
            int(mrCancel));
  EXPECT_TRUE(g.ui->shown.contains("Node Movie: clip.avi can not have children."));
}

TEST(AddObjectDlg, ExampleRunsInAProjectOfItsOwn) {
  Gallery g;
  ASSERT_FALSE(g.dlg->Unplayable()) << "the sample movie is built beside the tests";
  // A red and a blue clip joined by a slide, rendered in the middle of the slide.
  g.project->SetFrameFormat(32, 24, 10);
  auto* red = g.add<TBlankNode>(nkBlank);
  red->UserDuration = 2;
  red->BackColor = 0x0000FF;
  g.add<TTransNode>(nkTransition)
      ->SetAddOn(QStringLiteral("{7602E471-A8CA-46B2-B869-8AF956428110}"));
  auto* blue = g.add<TBlankNode>(nkBlank);
  blue->UserDuration = 2;
  blue->BackColor = 0xFF0000;
  g.project->Refresh();
  const auto render = [&] {
    EXPECT_TRUE(g.project->PreviewFrame(15, nullptr, QRect(), nullptr));
    return QByteArray(reinterpret_cast<const char*>(g.project->CanvasBitmap.scanLine(0)),
                      g.project->CanvasBitmap.height() * TBitmap::strideFor(32));
  };
  const QByteArray frame = render();
  const QByteArray before = g.bytes();
  const int items = g.tree.count();

  g.run([&](TAddObjectDlg& d) {
    d.ExpandAll();
    for (const char* entry : {"Horizontal slide", "Title overlay", "Movie overlay",
                              "Still image overlay", "Emboss filter", "Empty frames", "Video"}) {
      d.TreeView1->setCurrentItem(find(d, entry));
      TTreeNodeData* example = d.PreviewNode();
      EXPECT_TRUE(example) << entry;
      if (!example) continue;
      EXPECT_NE(example->Project, g.project) << entry;
      for (int i = 0; i < 3; ++i) d.DemoTimerTimer();
      EXPECT_EQ(d.Preview().Target, &d.DemoFrame());
      EXPECT_EQ(d.DemoFrame().width(), 160);
      // Meanwhile the user's project renders as it always does, at its own rate.
      EXPECT_EQ(g.project->GetFPS(), 10);
      EXPECT_EQ(render(), frame) << entry;
    }
    return int(mrCancel);
  });
  EXPECT_EQ(g.dlg->PreviewNode(), nullptr);
  EXPECT_EQ(g.bytes(), before);
  EXPECT_EQ(g.tree.count(), items);
  EXPECT_EQ(render(), frame);
}

TEST(AddObjectDlg, ExampleLoopsChangesItsTextAndFollowsTheControls) {
  Gallery g;
  g.run([&](TAddObjectDlg& d) {
    d.ExpandAll();
    d.TreeView1->setCurrentItem(find(d, "Title overlay"));
    EXPECT_TRUE(d.lbCanMove->isEnabled());
    EXPECT_EQ(d.Image1->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(d.ExampleText(), (QStringList{"This is the first line", "and then the second line"}));
    EXPECT_EQ(d.Preview().Params.Lines, &d.ExampleText());
    // The sample movie has 40 frames: the example runs frames 1 to 38, then starts at 0, and
    // the text changes whenever the frame is a multiple of 20.
    std::vector<int> frames;
    for (int i = 0; i < 40; ++i) {
      d.DemoTimerTimer();
      frames.push_back(d.FrameCounter());
    }
    EXPECT_EQ(frames[18], 19);
    EXPECT_EQ(frames[37], 38);
    EXPECT_EQ(frames[38], 0);
    EXPECT_EQ(d.ExampleText(),
              (QStringList{"cdefgh cdefghc defghcd efghcd", "ppppqq qqrrrrs ssstttt uuuuvv"}));
    EXPECT_TRUE(d.Preview().Params.Font);  // titles show the text in the default font, red
    d.DemoTimerTimer();
    int red = 0;
    for (int y = 0; y < d.DemoFrame().height(); ++y)
      for (int x = 0; x < d.DemoFrame().width(); ++x) red += d.DemoFrame().pixel(x, y) == 0x0000FF;
    EXPECT_GT(red, 20);

    // Dragging moves the example with the pointer over the picture, stretched twice the size of
    // the sample movie; the sliders give its size and level.
    const auto mouse = [&](QEvent::Type type, QPoint p) {
      QMouseEvent e(type, QPointF(p), QPointF(d.Image1->mapToGlobal(p)), Qt::LeftButton,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                    Qt::NoModifier);
      QApplication::sendEvent(d.Image1, &e);
    };
    EXPECT_EQ(d.Image1->width(), 2 * d.DemoFrame().width());
    mouse(QEvent::MouseButtonPress, {10, 10});
    mouse(QEvent::MouseMove, {25, 4});
    mouse(QEvent::MouseMove, {40, -2});
    mouse(QEvent::MouseButtonRelease, {40, -2});
    EXPECT_EQ(d.ExamplePosition(), QPoint(65, 44));
    d.tbLevel->setValue(50);
    d.tbSizing->setValue(0);
    d.DemoTimerTimer();
    EXPECT_EQ(d.Preview().Params.X, 65);
    EXPECT_EQ(d.Preview().Params.Y, 44);
    EXPECT_EQ(d.Preview().Params.Level, 1);
    EXPECT_EQ(d.Preview().Params.Size, 0);

    // Sizing 0 still leaves the example a picture of one pixel.
    EXPECT_TRUE(find(d, "Emboss filter"));
    d.TreeView1->setCurrentItem(find(d, "Emboss filter"));
    d.tbSizing->setValue(0);
    d.DemoTimerTimer();
    EXPECT_EQ(d.Preview().Params.PreviewWidth, 1);
    EXPECT_EQ(d.Preview().Source.width(), 1);
    EXPECT_EQ(d.Preview().Source.height(), 1);
    // Without "Show available example" no example runs.
    d.cbShow->click();
    EXPECT_EQ(d.PreviewNode(), nullptr);
    EXPECT_TRUE(d.Image1->isHidden());
    return int(mrCancel);
  });
}

TEST(AddObjectDlg, SampleMovieThatCannotBePlayed) {
  ProjectOfItsOwn f;
  // A movie of no frames, and a file that is no movie at all.
  const QString empty = f.dir.file("empty.avi");
  {
    TAviCompress compressor;
    compressor.SelectCodec(0);
    TMovieFormat format;
    format.FrameRate = 10;
    format.Width = 16;
    format.Height = 12;
    format.FrameDuration = 0.1L;
    TAviWriter writer;
    ASSERT_TRUE(writer.Open(0, empty, format, &compressor));
    ASSERT_TRUE(writer.Close(10));
  }
  const QString junk = f.dir.file("junk.bin");
  kvtest::writeAll(junk, "RIFF this is not a movie");
  for (const QString& demo : {empty, junk}) {
    TAddObjectDlg d(nullptr, demo);
    EXPECT_TRUE(d.Unplayable()) << demo.toStdString();
    EXPECT_FALSE(d.lbUnplayable->isHidden());
    EXPECT_EQ(d.lbUnplayable->text(), QStringLiteral("Can not play Demo.bin movie"));
    EXPECT_FALSE(d.cbShow->isEnabled());
    EXPECT_FALSE(d.cbShow->isChecked());
  }
  // Without the sample movie the gallery works; its example shows nothing.
  TAddObjectDlg none(nullptr, f.dir.file("gone.bin"));
  none.SetProject(f.project);
  none.TargetItem = f.project->TreeNode;
  EXPECT_FALSE(none.Unplayable());
  EXPECT_TRUE(none.lbUnplayable->isHidden());
  f.onDialog<TAddObjectDlg>([&](TAddObjectDlg& d) {
    d.ExpandAll();
    d.TreeView1->setCurrentItem(find(d, "Emboss filter"));
    d.DemoTimerTimer();
    EXPECT_TRUE(d.DemoFrame().empty());
    return int(mrCancel);
  });
  none.Execute();
}

TEST(AddObjectDlg, ScreenshotOfAnOverlayExample) {
  Gallery g;
  g.run([&](TAddObjectDlg& d) {
    d.ExpandAll();
    d.TreeView1->setCurrentItem(find(d, "Still image overlay"));
    d.show();
    for (int i = 0; i < 12; ++i) d.DemoTimerTimer();
    // The sample still picture lies over the movie.
    EXPECT_EQ(d.Preview().Source.width(), 64);
    const QString shots = QStringLiteral(QT_TESTCASE_BUILDDIR) + QStringLiteral("/screenshots");
    QDir().mkpath(shots);
    EXPECT_TRUE(d.grab().save(shots + QStringLiteral("/gallery-overlay.png")));
    d.hide();
    return int(mrCancel);
  });
}

// ---- Through the main window

class AddFromWindowTest : public kvtest::MainFormTest {
 protected:
  kvtest::TempDir dir;
  // A movie of 64 x 48 at 12 frames per second with 22050 Hz mono sound.
  QString movie() {
    return kvtest::makeTestMovie(dir.file(QStringLiteral("first.avi")), QStringLiteral("testsrc"),
                                 QSize(64, 48), 1, 12, true);
  }
  // The next showing of the gallery chooses entry and confirms it.
  void chooseInGallery(const QString& entry) {
    ui->modalHandlers.push_back([entry](QDialog& d) {
      auto& gallery = dynamic_cast<TAddObjectDlg&>(d);
      QTreeWidgetItem* item = find(gallery, entry);
      EXPECT_TRUE(item) << entry.toStdString();
      if (!item) return int(mrCancel);
      gallery.TreeView1->setCurrentItem(item);
      gallery.bOK->click();
      return gallery.result();
    });
  }
  // Export as Video to file: Motion JPEG AVI at the project's size and rate, run to its end.
  void exportTo(const QString& file) {
    kvtest::expectDialog<TProjPropDlg>(ui.get(), [this](TProjPropDlg& d) {
      d.rbAsAVI->click();
      for (int i = 0; i < d.cbVidComp->count(); ++i)
        if (form->Project->AviCompress->HandlerAt(i) == MakeFourCC('M', 'J', 'P', 'G'))
          d.cbVidComp->setCurrentIndex(i);
      d.cbVidCompChange();
      d.bOK->click();
      return d.result();
    });
    ui->fileNames.push_back(file);
    ui->modalHandlers.push_back([](QDialog& d) { return d.exec(); });
    EXPECT_TRUE(form->Actions->Run(QStringLiteral("Export1")));
  }
};

TEST_F(AddFromWindowTest, FirstClipGivesTheProjectItsFormatAndCancelledPropertiesRemoveIt) {
  const QString file = movie();
  ui->fileNames = {file};
  ui->modalHandlers.push_back([](QDialog& d) {
    auto& gallery = dynamic_cast<TAddObjectDlg&>(d);
    EXPECT_EQ(gallery.TreeView1->currentItem()->text(0), QStringLiteral("Video"));
    gallery.bOK->click();
    return gallery.result();
  });
  ui->modalHandlers.push_back([](QDialog& d) {
    auto& props = dynamic_cast<TPropDlg&>(d);
    EXPECT_EQ(props.CurrentPage(), TPropDlg::pgMovie);
    props.bbOK->click();
    return props.result();
  });
  button("sbAddVideo")->click();
  drain();
  ASSERT_EQ(childrenOf(form->Project->VideoTrack), QStringList{"Movie: first.avi"});
  EXPECT_EQ(form->Project->Width, 64);
  EXPECT_EQ(form->Project->Height, 48);
  EXPECT_NEAR(double(form->Project->FPS), 12, 1e-4);
  EXPECT_EQ(form->Project->AudioFormat.samplesPerSec(), 22050u);
  EXPECT_EQ(form->Project->AudioFormat.channels(), 1);

  // A blank whose properties are cancelled is not kept.
  ui->modalHandlers.push_back([](QDialog& d) {
    auto& gallery = dynamic_cast<TAddObjectDlg&>(d);
    gallery.TreeView1->setCurrentItem(find(gallery, "Empty frames"));
    gallery.bOK->click();
    return gallery.result();
  });
  ui->modalHandlers.push_back([](QDialog& d) {
    dynamic_cast<TPropDlg&>(d).BitBtn2->click();
    return d.result();
  });
  button("sbAddVideo")->click();
  drain();
  EXPECT_EQ(childrenOf(form->Project->VideoTrack), QStringList{"Movie: first.avi"});
  EXPECT_EQ(form->Project->Width, 64);
}

// Groups nested through the gallery, each into the last one's sequence, as deep as the project
// may nest: the next is refused with a message while the gallery stays open, and nothing of it is
// left. A clip still fits at the very limit, an effect under it does not; the tree at the limit is
// saved and opens again.
TEST_F(AddFromWindowTest, NestingStopsAtTheDepthLimit) {
  const QString limit =
      QStringLiteral("Objects can not be nested more than %1 levels deep.").arg(kMaxNodeDepth);
  // Adds entry (a folder's first child when folder) through the window's button; the properties
  // are confirmed. False when the gallery refused, after its message.
  const auto add = [&](const char* buttonName, const char* folder, const char* entry) {
    ui->shown.clear();
    bool refused = false;
    if (QLatin1String(buttonName) == QLatin1String("sbAddEffect"))
      ui->modalHandlers.push_back([](QDialog&) { return int(mrOk); });  // no stop points: go on
    ui->modalHandlers.push_back([&](QDialog& d) {
      auto& gallery = dynamic_cast<TAddObjectDlg&>(d);
      gallery.show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&gallery));
      gallery.ExpandAll();
      gallery.TreeView1->setCurrentItem(folder ? find(gallery, folder)->child(0)
                                               : find(gallery, entry));
      QTest::mouseClick(gallery.bOK, Qt::LeftButton);
      if (gallery.result() == mrOk) return int(mrOk);
      // Still open, having said why.
      refused = true;
      EXPECT_TRUE(gallery.isVisible());
      EXPECT_EQ(ui->shown.last(), limit);
      EXPECT_EQ(ui->shown.count(limit), 1);
      EXPECT_EQ(gallery.CreatedNode, nullptr);
      QTest::mouseClick(gallery.bCancel, Qt::LeftButton);
      return gallery.result();
    });
    ui->modalHandlers.push_back([](QDialog& d) {
      auto& props = dynamic_cast<TPropDlg&>(d);
      props.bbOK->click();
      return props.result();
    });
    button(buttonName)->click();
    drain();
    if (refused) ui->modalHandlers.pop_back();  // no properties to confirm
    return !refused;
  };
  // Group k lies at level 2k, its sequence at 2k + 1.
  int groups = 0;
  while (add("sbAddVideo", nullptr, "Group")) {
    ++groups;
    ASSERT_LE(groups, kMaxNodeDepth);
    TTreeNodeData* group = form->Root().SelectedNode();
    ASSERT_TRUE(dynamic_cast<TUserFolder*>(group));
    EXPECT_EQ(group->GetLevel(), 2 * groups);
    EXPECT_EQ(SubtreeHeight(group), 1);
  }
  EXPECT_EQ(groups, (kMaxNodeDepth - 1) / 2);
  const int items = form->Root().Item()->owner()->count();
  EXPECT_EQ(SubtreeHeight(&form->Root().Node()), kMaxNodeDepth - 1);

  // Into the last group's sequence: a clip at the limit, and nothing under it.
  ASSERT_TRUE(add("sbAddVideo", nullptr, "Empty frames"));
  TTreeNodeData* clip = form->Root().SelectedNode();
  ASSERT_TRUE(dynamic_cast<TBlankNode*>(clip));
  EXPECT_EQ(clip->GetLevel(), kMaxNodeDepth);
  EXPECT_FALSE(add("sbAddEffect", "Filters", nullptr));
  EXPECT_EQ(clip->GetChildCount(), 0);
  EXPECT_EQ(form->Root().Item()->owner()->count(), items + 1);

  kvtest::TempDir files;
  const QString name = files.file(QStringLiteral("deep.mpr"));
  ASSERT_TRUE(form->Root().SaveTo(name));
  TTreeNodes tree;
  TProjectNode* opened = TProjectNode::Create(tree);
  ASSERT_TRUE(opened->LoadFromFile(name)) << ui->shown.join('\n').toStdString();
  EXPECT_EQ(SubtreeHeight(opened), kMaxNodeDepth);
}

TEST_F(AddFromWindowTest, ANewNodeStaysWhereItWasShown) {
  TQueueFolder* track = form->Project->VideoTrack;
  TBlankNode* a = addBlank();
  addBlank();
  auto* group = static_cast<TUserFolder*>(
      form->Root().AddNode(amLastChild, nkUserFolder, "Group", track->TreeNode));
  auto* groupQueue = static_cast<TQueueFolder*>(
      form->Root().AddNode(amLastChild, nkQueueFolder, "Queue", group->TreeNode));
  addBlank(groupQueue);
  form->RefreshControls(false);
  drain();
  // Where each new node is while its properties are asked: its parent and its place there.
  struct Place {
    TTreeNodeData* parent = nullptr;
    int index = -1;
  };
  const auto placeOf = [](TTreeNodeData* n) {
    return Place{n->GetParentNode(), n->TreeNode->index()};
  };
  struct Case {
    const char* what;
    TTreeNodeData* selected;
    const char* folder;  // the gallery's folder of the entry, or nullptr for a top entry
    const char* entry;
    bool effect;
    TTreeNodeData* parent;
    int index;
  } cases[] = {
      {"a transition after the selected clip", a, "Transitions", nullptr, false, track, 1},
      {"a clip in the selected group", group, nullptr, "Empty frames", false, groupQueue, 1},
      {"an effect under the selected clip", a, "Filters", nullptr, true, a, 0},
  };
  for (const Case& c : cases) {
    form->SelectNode(c.selected);
    drain();
    if (c.effect)  // the note that effects can also take a range of time
      ui->modalHandlers.push_back([](QDialog&) { return int(mrOk); });
    ui->modalHandlers.push_back([&](QDialog& d) {
      auto& gallery = dynamic_cast<TAddObjectDlg&>(d);
      QTreeWidgetItem* item = c.folder ? find(gallery, c.folder)->child(0) : find(gallery, c.entry);
      gallery.TreeView1->setCurrentItem(item);
      gallery.bOK->click();
      return gallery.result();
    });
    Place shown;
    TTreeNodeData* made = nullptr;
    ui->modalHandlers.push_back([&](QDialog& d) {
      made = form->Root().SelectedNode();
      shown = placeOf(made);
      auto& props = dynamic_cast<TPropDlg&>(d);
      props.bbOK->click();
      return props.result();
    });
    (c.effect ? button("sbAddEffect") : button("sbAddVideo"))->click();
    drain();
    ASSERT_NE(made, nullptr) << c.what;
    EXPECT_EQ(shown.parent, c.parent) << c.what;
    EXPECT_EQ(shown.index, c.index) << c.what;
    EXPECT_EQ(placeOf(made).parent, shown.parent) << c.what;
    EXPECT_EQ(placeOf(made).index, shown.index) << c.what;
  }
}

// A new node's property dialog that Sets the file another clip shows, then is cancelled, leaves
// that clip as it was: its frame 5 shows in the display and in the exported movie, for a node of
// no file (a fast/slow-motion video) and for a clip of another file alike.
TEST_F(AddFromWindowTest, CancelledSetLeavesTheClipsOfThatFileAsTheyWere) {
  ASSERT_TRUE(kvtest::haveTool(QStringLiteral("ffmpeg")));
  SetTreeRenderer(nullptr);  // the project draws itself
  kvtest::MovieSpec spec;
  spec.width = 64;
  spec.height = 48;
  const QString shared = kvtest::makeMovie(dir, QStringLiteral("shared.avi"), spec);
  kvtest::MovieSpec otherSpec = spec;
  otherSpec.green = 200;
  const QString other = kvtest::makeMovie(dir, QStringLiteral("other.avi"), otherSpec);
  ASSERT_FALSE(shared.isEmpty() || other.isEmpty());
  ASSERT_TRUE(form->Project->SetFrameFormat(64, 48, 10));
  TQueueFolder* track = form->Project->VideoTrack;
  auto* clip = dynamic_cast<TMovieNode*>(form->Root().AddNode(
      amLastChild, nkMovie, QStringLiteral("Movie: shared.avi"), track->TreeNode));
  ASSERT_TRUE(clip);
  clip->SetFileName(shared);
  form->RefreshControls(true);
  drain();
  const TColor frame5 = kvtest::movieColour(spec, 5);

  const struct {
    const char* entry;
    std::deque<QString> files;  // the gallery's file, if it asks for one, then the one Set chooses
  } cases[] = {{"Fast/Slow-motion video", {shared}}, {"Video", {other, shared}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    PostMessage(form.get(), WM_GOTOFRAME, 0, 0);
    drain();
    ui->shown.clear();
    ui->fileNames = c.files;
    chooseInGallery(QString::fromLatin1(c.entry));
    ui->modalHandlers.push_back([&](QDialog& d) {
      d.show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
      QTest::mouseClick(kvtest::findControl<QPushButton>(&d, "sbMovieSet"), Qt::LeftButton);
      EXPECT_EQ(kvtest::findControl<QLineEdit>(&d, "eMovieFilename")->text(), shared);
      QTest::mouseClick(kvtest::findControl<QPushButton>(&d, "BitBtn2"), Qt::LeftButton);
      return d.result();
    });
    button("sbAddVideo")->click();
    drain();
    ASSERT_EQ(childrenOf(track), QStringList{"Movie: shared.avi"});

    PostMessage(form.get(), WM_GOTOFRAME, 0, 5);
    drain();
    const TBitmap& shown = control<TImagePanel>("VideoImage")->Picture;
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.pixel(shown.width() / 2, shown.height() / 2), frame5);

    const QString output = dir.file(QStringLiteral("%1.avi").arg(c.files.size()));
    exportTo(output);
    EXPECT_TRUE(ui->shown.filter(QStringLiteral("could not be rendered")).isEmpty())
        << ui->shown.join('|').toStdString();
    const std::vector<QByteArray> frames = kvtest::decodedFrames(output, 64, 48);
    ASSERT_EQ(frames.size(), 20u);
    // The mean of each channel over frame 5, against the source's colour (blue, green, red).
    const auto* px = reinterpret_cast<const uint8_t*>(frames[5].constData());
    const int pixels = 64 * 48;
    const int want[3] = {int(frame5 >> 16 & 0xFF), int(frame5 >> 8 & 0xFF), int(frame5 & 0xFF)};
    for (int ch = 0; ch < 3; ++ch) {
      int64_t sum = 0;
      for (int i = 0; i < pixels; ++i) sum += px[i * 3 + ch];
      EXPECT_NEAR(double(sum) / pixels, want[ch], 3.0) << "channel " << ch;
    }
  }
}

}  // namespace
