// The key-point editor under the timeline: opening on the selected node in rubber-band mode, the
// buttons each point allows, adding, deleting, dragging on the strip and on the display, the
// renders each edit asks for, and the subtitle editor and colour pick it opens.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeView>
#include <set>

#include "TimelineFixtures.h"
#include "editor/timeline/MyLocalEditor.h"
#include "editor/timeline/MyPickDialog.h"
#include "editor/timeline/MySubtitleEditor.h"
#include "editor/tree/TreeModel.h"
#include "effects/MyAddOnManager.h"
#include "effects/MyTimeData.h"

namespace {

using namespace kv;
using kvtest::TimelineTest;

const QString kFocusOverlayID = QStringLiteral("{617981A1-CDF0-40F5-B055-0731130123D2}");

class KeyPointEditorTest : public TimelineTest {
 protected:
  void SetUp() override {
    TimelineTest::SetUp();
    setRate(10);
    clip = addBlank(2, QStringLiteral("Clip"));
    for (uint8_t kind : {pkPosition, pkLevel, pkText, pkColor, pkPick, pkFont})
      clip->TimeData.EnableTrack(kind, QString());
    refresh();
    tl->SetZoomLevel(4);  // the 2 s clip is 320 pixels wide
    ed = tl->LocalEditor();
    ASSERT_TRUE(ed);
  }

  // Rubber-band mode with the clip selected: the timeline opens the editor after its paint.
  void open(TTreeNodeData* node = nullptr) {
    button("sbAdjust")->click();
    form->SelectNode(node ? node : clip);
    tl->RequestRepaint();
    drain();
  }
  TTimeData* choose(const QString& name) {
    ed->cbMode->setCurrentIndex(ed->cbMode->findText(name));
    ed->cbModeChange();
    return ed->CurrentTrack();
  }
  // A track of the clip with points at the given times (the first one is there already).
  TTimeData* track(uint8_t kind, std::initializer_list<Extended> more) {
    TTimeData* t = clip->TimeData.FindByKind(kind);
    for (Extended time : more) t->Add()->Time = time;
    return t;
  }
  std::set<QString> enabledButtons() const {
    std::set<QString> names;
    for (QToolButton* b : ed->pEditor->findChildren<QToolButton*>())
      if (b->isEnabled()) names.insert(b->objectName());
    return names;
  }
  void strip(QEvent::Type type, const QPoint& p, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent e(type, QPointF(p), QPointF(ed->ImRubber->mapToGlobal(p)), button, held, mods);
    QApplication::sendEvent(ed->ImRubber, &e);
  }
  void screen(QEvent::Type type, const QPoint& p) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(p), QPointF(ed->pbOnScreen->mapToGlobal(p)), button,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(ed->pbOnScreen, &e);
  }
  size_t rendersAfter(const std::function<void()>& step) {
    drain();
    const size_t before = rendered.size();
    step();
    drain();
    return rendered.size() - before;
  }

  TBlankNode* clip = nullptr;
  TLocalEditorForm* ed = nullptr;
};

TEST_F(KeyPointEditorTest, OpensUnderTheTimelineOnTheSelectedNode) {
  EXPECT_TRUE(ed->pEditor->isHidden());
  EXPECT_TRUE(ed->pbOnScreen->isHidden());
  open();
  ASSERT_EQ(ed->EditedNode(), clip);
  EXPECT_EQ(form->Project->EditedNode, clip);
  EXPECT_TRUE(ed->pEditor->isVisible());
  EXPECT_TRUE(ed->pbOnScreen->isVisible());
  EXPECT_EQ(ed->pbOnScreen->size(), control("pDisplay")->size());
  QStringList tracks;
  for (int i = 0; i < ed->cbMode->count(); ++i) tracks << ed->cbMode->itemText(i);
  EXPECT_EQ(tracks,
            (QStringList{"On-screen positioning", "Level", "Text", "Color", "Pick", "Font"}));
  // The strip lies over the clip's bar and shows the track in the clip's colour.
  EXPECT_EQ(ed->ImRubber->parentWidget(), tl->Image1);
  EXPECT_EQ(ed->ImRubber->geometry(), clip->TimelineRect);
  EXPECT_EQ(ed->StripPicture().pixelColor(2, 2), TCanvas::toQColor(clip->Color));

  const QString shots = QStringLiteral(QT_TESTCASE_BUILDDIR) + QStringLiteral("/screenshots");
  QDir().mkpath(shots);
  track(pkLevel, {0.5L, 1.5L})->GetPoint(1)->SetFloatValue(0.5L);
  choose("Level");
  ed->LocatePoint(ed->CurrentTrack()->GetPoint(1));
  drain();
  ASSERT_TRUE(form->grab().save(shots + QStringLiteral("/key-point-editor.png")));

  // Arrange mode closes it; a node of no length is refused with its message.
  button("sbArrange")->click();
  drain();
  EXPECT_EQ(ed->EditedNode(), nullptr);
  EXPECT_EQ(form->Project->EditedNode, nullptr);
  EXPECT_TRUE(ed->pEditor->isHidden());
  ui->shown.clear();
  auto* empty = addBlank(0, QStringLiteral("Empty"));
  ed->EditObject(empty, nullptr, QRect());
  EXPECT_EQ(ui->shown, QStringList{"Error in TLocalEditorForm.EditObject: Object duration is 0."});
  EXPECT_EQ(ed->EditedNode(), nullptr);

  // A node deleted while it is open is let go of.
  open();
  ASSERT_EQ(ed->EditedNode(), clip);
  form->Project->DeleteNode(clip->TreeNode);
  EXPECT_EQ(ed->EditedNode(), nullptr);
  drain();
}

TEST_F(KeyPointEditorTest, ButtonsFollowTheSelectedPoint) {
  track(pkLevel, {0.5L, 1.5L});  // three points
  track(pkText, {1});
  track(pkColor, {1});
  track(pkPick, {1});
  track(pkFont, {1});
  open();
  const struct {
    const char* track;
    int point;  // -1: none selected
    std::set<QString> enabled;
  } cases[] = {
      {"Level", -1, {"sbAdd"}},
      {"Level", 0, {"sb100Procent"}},
      {"Level", 1, {"sbDel", "sb100Procent", "sbSameLevel", "sbFloat"}},
      {"Level", 2, {"sbDel", "sb100Procent", "sbSameLevel"}},
      {"Text", 0, {"sbText"}},
      {"Text", 1, {"sbDel", "sbText", "sbHide"}},
      {"Color", 1, {"sbDel", "sb100Procent", "sbSameLevel", "sbColor"}},
      {"Pick", 1, {"sbDel", "sb100Procent", "sbSameLevel", "sbPick"}},
      {"Font", 1, {"sbDel", "sb100Procent", "sbSameLevel", "sbFont"}},
      {"Font", 0, {"sb100Procent", "sbFont"}},
  };
  for (const auto& c : cases) {
    TTimeData* t = choose(c.track);
    ASSERT_TRUE(t) << c.track;
    ed->LocatePoint(c.point >= 0 ? t->GetPoint(c.point) : nullptr);
    EXPECT_EQ(enabledButtons(), c.enabled) << c.track << " " << c.point;
  }
  // A two-point track has nothing to interpolate between.
  TTimeData* level = choose("Level");
  level->DeletePoint(level->GetPoint(1));
  ed->LocatePoint(level->GetPoint(1));
  EXPECT_FALSE(ed->sbFloat->isEnabled());
  EXPECT_TRUE(ed->sbSameLevel->isEnabled());
}

TEST_F(KeyPointEditorTest, AddingDeletingAndTheFirstPoint) {
  open();
  TTimeData* level = choose("Level");
  ASSERT_EQ(level->Count(), 1);
  // Nothing at the cursor: only Add; adding makes a point there and selects it.
  tl->SetFramePos(5);
  ed->RefreshSelection();
  EXPECT_EQ(enabledButtons(), std::set<QString>{"sbAdd"});
  ed->sbAdd->click();
  ASSERT_EQ(level->Count(), 2);
  EXPECT_EQ(ed->SelectedPoint(), level->GetPoint(1));
  EXPECT_EQ(level->GetPoint(1)->Time, 0.5L);
  // Adding where a point is already selects that point instead of making a second one.
  ed->RefreshSelection();
  ASSERT_EQ(ed->SelectedPoint(), nullptr);
  ed->sbAdd->click();
  EXPECT_EQ(level->Count(), 2);
  EXPECT_EQ(ed->SelectedPoint(), level->GetPoint(1));

  // Delete asks; Cancel keeps the point, OK deletes it. The main window's Delete key does the
  // same in rubber-band mode, and never deletes the node.
  ui->answers = {mrCancel};
  ed->sbDel->click();
  EXPECT_EQ(level->Count(), 2);
  ui->shown.clear();
  ui->answers = {mrOk};
  treeView()->setFocus();
  QTest::keyClick(treeView(), Qt::Key_Delete);
  EXPECT_EQ(ui->shown, QStringList{"Delete node?"});
  EXPECT_EQ(level->Count(), 1);
  EXPECT_EQ(ed->SelectedPoint(), nullptr);
  EXPECT_TRUE(clip->TreeNode);

  // The first point: no delete, no hide, no value from the left, and it does not move in time.
  ed->LocatePoint(level->GetPoint(0));
  // Going to the first point goes one frame past the node's first frame.
  drain();
  EXPECT_EQ(tl->FramePos(), 1);
  ui->shown.clear();
  ed->DeleteSelectedPoint();
  EXPECT_TRUE(ui->shown.isEmpty());
  EXPECT_EQ(level->Count(), 1);
  const QPoint first = ed->CurrentTrack()->GetPoint(0)->MarkerRect.center();
  strip(QEvent::MouseButtonPress, first);
  strip(QEvent::MouseMove, first + QPoint(60, 0), Qt::ControlModifier);
  strip(QEvent::MouseButtonRelease, first + QPoint(60, 0));
  EXPECT_EQ(level->GetPoint(0)->Time, 0);
  TTimeData* text = choose("Text");
  ed->LocatePoint(text->GetPoint(0));
  EXPECT_FALSE(ed->sbHide->isEnabled());

  // "Clear nodes" leaves one default point after its question.
  TTimeData* levelAgain = choose("Level");
  levelAgain->Add()->Time = 1;
  levelAgain->GetPoint(1)->SetFloatValue(0.25L);
  ui->answers = {mrOk};
  ed->Clearnodes1->trigger();
  ASSERT_EQ(levelAgain->Count(), 1);
  EXPECT_EQ(levelAgain->GetPoint(0)->Value, 0);
  EXPECT_TRUE(levelAgain->GetPoint(0)->IsKey);
}

TEST_F(KeyPointEditorTest, DraggingOnTheStripRendersOncePerValueChange) {
  TTimeData* level = track(pkLevel, {1});
  open();
  choose("Level");
  const QImage& picture = ed->StripPicture();
  ASSERT_EQ(picture.width(), 320);
  const int mid = picture.height() / 2;
  // The point at 1 s, value 0: the middle of the strip, a white circle on the centre line.
  const QPoint marker = level->GetPoint(1)->MarkerRect.center();
  EXPECT_EQ(marker, QPoint(160, mid));
  EXPECT_EQ(picture.pixelColor(marker), QColor(Qt::white));

  // Pressing on it selects it and goes to its frame (one render).
  EXPECT_EQ(rendersAfter([&] { strip(QEvent::MouseButtonPress, marker); }), 1u);
  EXPECT_EQ(ed->SelectedPoint(), level->GetPoint(1));
  EXPECT_EQ(tl->FramePos(), 10);
  EXPECT_EQ(ed->StripPicture().pixelColor(marker), QColor(0, 0xFF, 0xFF));
  // Each move that changes the value renders once; a move that changes nothing does not.
  EXPECT_EQ(rendersAfter([&] { strip(QEvent::MouseMove, marker - QPoint(0, mid / 2)); }), 1u);
  EXPECT_NEAR(double(level->GetPoint(1)->GetFloatValue()), 0.5, 1e-4);
  EXPECT_EQ(rendersAfter([&] { strip(QEvent::MouseMove, marker - QPoint(0, mid / 2)); }), 0u);
  EXPECT_EQ(rendersAfter([&] { strip(QEvent::MouseMove, marker - QPoint(0, 2 * mid)); }), 1u);
  EXPECT_EQ(level->GetPoint(1)->GetFloatValue(), 1.0L);  // held to +1
  // With Ctrl the point moves in time, between its neighbours.
  strip(QEvent::MouseMove, QPoint(200, 0), Qt::ControlModifier);
  EXPECT_EQ(level->GetPoint(1)->Time, 1.25L);
  strip(QEvent::MouseMove, QPoint(900, 0), Qt::ControlModifier);
  EXPECT_EQ(level->GetPoint(1)->Time, 2.0L);  // no further than the node's end
  strip(QEvent::MouseButtonRelease, QPoint(900, 0));
  EXPECT_EQ(rendersAfter([&] { strip(QEvent::MouseMove, marker); }), 0u);  // released

  // A click on the strip away from any marker goes to that time; a double click there adds a
  // point, a double click just beside a marker does nothing.
  strip(QEvent::MouseButtonPress, QPoint(80, 5));
  strip(QEvent::MouseButtonRelease, QPoint(80, 5));
  drain();
  EXPECT_EQ(tl->FramePos(), 5);
  EXPECT_EQ(ed->SelectedPoint(), nullptr);
  strip(QEvent::MouseButtonDblClick, QPoint(80, 5));
  EXPECT_EQ(level->Count(), 3);
  const QPoint beside = level->GetPoint(1)->MarkerRect.topLeft() - QPoint(3, 3);
  strip(QEvent::MouseButtonPress, beside);
  strip(QEvent::MouseButtonDblClick, beside);
  EXPECT_EQ(level->Count(), 3);
}

TEST_F(KeyPointEditorTest, PositionMarkerIsDraggedOnTheDisplay) {
  TTimeData* position = clip->TimeData.FindByKind(pkPosition);
  open();
  choose("On-screen positioning");
  const QPoint centre(ed->pbOnScreen->width() / 2, ed->pbOnScreen->height() / 2);
  EXPECT_EQ(ed->OnScreenPointAt(centre), position->GetPoint(0));
  screen(QEvent::MouseButtonPress, centre);
  EXPECT_EQ(ed->SelectedPoint(), position->GetPoint(0));
  // The node is 320 x 240: 32 and 24 pixels are a tenth of it each way.
  EXPECT_EQ(rendersAfter([&] { screen(QEvent::MouseMove, centre + QPoint(32, 24)); }), 1u);
  screen(QEvent::MouseButtonRelease, centre + QPoint(32, 24));
  TPointValue v = position->GetPoint(0)->GetPointValue();
  EXPECT_NEAR(double(v.X), 0.1, 2e-4);
  EXPECT_NEAR(double(v.Y), 0.1, 2e-4);

  // A node without a frame size keeps its marker where it is.
  const QPoint moved =
      centre + QPoint(Round(ed->pbOnScreen->width() * v.X), Round(ed->pbOnScreen->height() * v.Y));
  ASSERT_EQ(ed->OnScreenPointAt(moved), position->GetPoint(0));
  form->Project->Width = 0;
  screen(QEvent::MouseButtonPress, moved);
  screen(QEvent::MouseMove, moved + QPoint(40, 40));
  screen(QEvent::MouseButtonRelease, moved + QPoint(40, 40));
  form->Project->Width = 320;
  const TPointValue same = position->GetPoint(0)->GetPointValue();
  EXPECT_EQ(same.X, v.X);
  EXPECT_EQ(same.Y, v.Y);
}

TEST_F(KeyPointEditorTest, ColourFontTextAndPick) {
  track(pkColor, {1});
  track(pkFont, {1});
  open();
  TTimeData* color = choose("Color");
  ed->LocatePoint(color->GetPoint(1));
  ui->colors = {0x123456};
  ed->sbColor->click();
  EXPECT_EQ(color->GetPoint(1)->GetIntValue(), 0x123456);

  TTimeData* font = choose("Font");
  ed->LocatePoint(font->GetPoint(1));
  FontChoice chosen;
  chosen.name = QString(300, QLatin1Char('F'));
  chosen.size = 20;
  chosen.style = fsBold | fsItalic;
  chosen.color = 0x00FF00;
  ui->fonts = {chosen};
  ed->sbFont->click();
  const TFontInfo& info = font->GetPoint(1)->GetFontInfo();
  EXPECT_EQ(info.Name.size(), 255);
  EXPECT_EQ(info.Size, 20);
  EXPECT_EQ(info.Style, fsBold | fsItalic);
  EXPECT_EQ(info.Color, 0x00FF00u);

  // Adding on a text track opens the subtitle editor on the new point.
  TTimeData* text = choose("Text");
  tl->SetFramePos(15);
  ed->RefreshSelection();
  TDataPoint* shownPoint = nullptr;
  ui->modalHandlers.push_back([&](QDialog& d) {
    auto& subtitles = dynamic_cast<TSubtitleEditor&>(d);
    shownPoint = subtitles.CurrentPoint();
    subtitles.Memo1->setPlainText(QStringLiteral("Hello"));
    return int(mrOk);
  });
  ed->sbAdd->click();
  ASSERT_EQ(text->Count(), 2);
  EXPECT_EQ(shownPoint, text->GetPoint(1));
  EXPECT_EQ(text->GetPoint(1)->Lines, QStringList{"Hello"});

  // The pick of an overlay that has drawn nothing yet offers an empty picture. (The gallery does
  // not offer this overlay; a project file may hold it.)
  auto* overlay = add<TOverlayNode>(nkOverlay, clip, QStringLiteral("Focus"));
  const auto offered = form->Project->AddOnFactory;
  form->Project->AddOnFactory = [](TAddOnBridge* b) {
    return TStandardAddOnInterface().CreateObject(b);
  };
  overlay->SetAddOn(kFocusOverlayID);
  form->Project->AddOnFactory = offered;
  refresh();
  open(overlay);
  ASSERT_EQ(ed->EditedNode(), overlay);
  TTimeData* pick = choose("Color as opaque");
  ASSERT_TRUE(pick);
  ed->LocatePoint(pick->GetPoint(0));
  ui->modalHandlers.push_back([](QDialog& d) {
    auto& dialog = dynamic_cast<TPickDialog&>(d);
    dialog.Image1MouseUp(QPoint(0, 0));
    EXPECT_EQ(dialog.SelectedColor(), 0u);  // the point's colour, nothing picked
    return int(mrOk);
  });
  ed->sbPick->click();
  EXPECT_EQ(pick->GetPoint(0)->GetIntValue(), 0);
}

// ---- The subtitle editor on its own

TEST(SubtitleEditor, RowsMemoAndShowingChanges) {
  TTimeDataSet set;
  set.AddTrack({QStringLiteral("{T}"), QStringLiteral("Text"), tmText, pkText, 1});
  TTimeData* text = set.GetTrack(0);  // made with its first point
  text->GetPoint(0)->Lines = QStringList{"One", "Two"};
  text->Add()->Time = 1;
  text->Add()->Time = 2;
  text->GetPoint(2)->Lines = QStringList{"Three"};
  text->GetPoint(2)->IsKey = false;

  std::vector<TDataPoint*> shown;
  TSubtitleEditor editor(
      nullptr, [&](TDataPoint* p) { shown.push_back(p); }, text->GetPoint(1), text);
  EXPECT_EQ(editor.windowTitle(), QStringLiteral("Subtitle editor"));
  ASSERT_EQ(editor.Grid->rowCount(), 3);
  const auto row = [&](int r) {
    return QStringList{editor.Grid->item(r, 0)->text(), editor.Grid->item(r, 1)->text(),
                       editor.Grid->item(r, 2)->text()};
  };
  EXPECT_EQ(row(0), (QStringList{"1", "", "One|Two"}));
  EXPECT_EQ(row(1), (QStringList{"2", "", "<Empty>"}));
  EXPECT_EQ(row(2), (QStringList{"3", "X", "Three"}));
  // Opened on the second point: its row, its (empty) text, and the display follows it.
  EXPECT_EQ(editor.Grid->currentRow(), 1);
  EXPECT_EQ(editor.CurrentPoint(), text->GetPoint(1));
  EXPECT_EQ(shown, std::vector<TDataPoint*>{text->GetPoint(1)});

  // Typing stores the lines that are not blank, and the row shows them.
  editor.Memo1->setPlainText(QStringLiteral("First\n   \n\nSecond "));
  EXPECT_EQ(text->GetPoint(1)->Lines, (QStringList{"First", "Second "}));
  EXPECT_EQ(row(1)[2], QStringLiteral("First|Second "));
  EXPECT_EQ(shown.back(), text->GetPoint(1));
  // A memo of blanks leaves the point without lines.
  editor.Memo1->setPlainText(QStringLiteral("  \n\t\n"));
  EXPECT_TRUE(text->GetPoint(1)->Lines.isEmpty());
  EXPECT_EQ(row(1)[2], QStringLiteral("<Empty>"));

  // Choosing a row shows that point's lines; without "Show changes" the display stays.
  editor.cbShowChanges->setChecked(false);
  const size_t before = shown.size();
  editor.Grid->setCurrentCell(0, 2);
  EXPECT_EQ(editor.Memo1->toPlainText(), QStringLiteral("One\nTwo"));
  editor.Memo1->setPlainText(QStringLiteral("Uno"));
  EXPECT_EQ(text->GetPoint(0)->Lines, QStringList{"Uno"});
  EXPECT_EQ(shown.size(), before);

  // A track without points shows an empty grid, and typing stores nothing anywhere.
  TTimeData empty(nullptr);
  empty.Clear();
  TSubtitleEditor none(nullptr, nullptr, nullptr, &empty);
  EXPECT_EQ(none.Grid->rowCount(), 0);
  none.Memo1->setPlainText(QStringLiteral("lost"));
  EXPECT_EQ(none.CurrentPoint(), nullptr);

  // A point that is not in the track opens on the first row.
  TTimeData other(nullptr);
  TSubtitleEditor second(nullptr, nullptr, other.GetPoint(0), text);
  EXPECT_EQ(second.Grid->currentRow(), 0);
  EXPECT_EQ(second.Memo1->toPlainText(), QStringLiteral("Uno"));
}

TEST(PickDialog, PicksOnlyInsideThePicture) {
  TPickDialog dialog(nullptr);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Pick the color"));
  EXPECT_EQ(dialog.SelectedColor(), 0xFFFFFFu);
  dialog.Image1MouseUp(QPoint(0, 0));  // no picture at all
  EXPECT_EQ(dialog.SelectedColor(), 0xFFFFFFu);
  TBitmap picture(4, 3);
  picture.fill(0x010203);
  picture.setPixel(2, 1, 0x445566);
  dialog.SetPicture(picture);
  dialog.Image1MouseUp(QPoint(2, 1));
  EXPECT_EQ(dialog.SelectedColor(), 0x445566u);
  for (const QPoint& outside : {QPoint(4, 1), QPoint(2, 3), QPoint(-1, 0), QPoint(100, 100)}) {
    dialog.Image1MouseUp(outside);
    EXPECT_EQ(dialog.SelectedColor(), 0x445566u);
  }
}

}  // namespace
