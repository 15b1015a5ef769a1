/*
 * Builds the subtitle editor and keeps its grid, memo and disable check in step with one track's
 * points. FillGrid writes one row per point; choosing a row loads that point into the memo and the
 * check under updating_, so the signals those writes raise do not write back. Memo and check edits
 * go straight into the point, refresh its row, then run ShowChanges, which, while "Show changes"
 * is ticked, calls the owner's callback with the dialog disabled until it returns. ready_ stays
 * false while the grid is filled, so row changes raised then load nothing.
 */
#include "editor/timeline/MySubtitleEditor.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "effects/MyTimeData.h"
#include "platform/Application.h"
#include "platform/ScopeExit.h"
#include "platform/Ui.h"

namespace kv {

namespace {

constexpr int kFormWidth = 500;
constexpr int kFormHeight = 328;

QTableWidgetItem* cell(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  // Cells can be selected but not edited; text changes only through the memo.
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  return item;
}

}  // namespace

TSubtitleEditor::TSubtitleEditor(QWidget* owner, TShowPointEvent onShowPoint, TDataPoint* point,
                                 TTimeData* track)
    : QDialog(owner), track_(track), point_(point), onShowPoint_(std::move(onShowPoint)) {
  setObjectName(QStringLiteral("SubtitleEditor"));
  setWindowTitle(QStringLiteral("Subtitle editor"));
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                 Qt::WindowCloseButtonHint);
  resize(kFormWidth, kFormHeight);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  Grid = new QTableWidget(0, 3, this);
  Grid->setObjectName(QStringLiteral("Grid"));
  Grid->setHorizontalHeaderLabels({QString(), QString(), QString()});
  Grid->verticalHeader()->hide();
  Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid->setSelectionMode(QAbstractItemView::SingleSelection);
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid->setShowGrid(true);
  Grid->setColumnWidth(0, 32);
  Grid->setColumnWidth(1, 21);
  Grid->setColumnWidth(2, 410);
  layout->addWidget(Grid, 1);

  auto* panel1 = new QWidget(this);
  panel1->setObjectName(QStringLiteral("Panel1"));
  panel1->setFixedHeight(120);
  auto* bottom = new QHBoxLayout(panel1);
  auto* box = new QGroupBox(QStringLiteral("Edit the subtitle text here"), panel1);
  auto* boxLayout = new QVBoxLayout(box);
  Memo1 = new QPlainTextEdit(box);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  boxLayout->addWidget(Memo1);
  cbDisable = new QCheckBox(QStringLiteral("Disable node ??"), box);
  cbDisable->setObjectName(QStringLiteral("cbDisable"));
  cbDisable->setVisible(false);
  boxLayout->addWidget(cbDisable);
  bottom->addWidget(box, 1);
  auto* panel2 = new QWidget(panel1);
  panel2->setObjectName(QStringLiteral("Panel2"));
  auto* right = new QVBoxLayout(panel2);
  BitBtn1 = new QPushButton(QStringLiteral("Close"), panel2);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  cbShowChanges = new QCheckBox(QStringLiteral("Show changes"), panel2);
  cbShowChanges->setObjectName(QStringLiteral("cbShowChanges"));
  cbShowChanges->setChecked(true);
  right->addWidget(BitBtn1);
  right->addWidget(cbShowChanges);
  right->addStretch();
  bottom->addWidget(panel2);
  layout->addWidget(panel1);
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  layout->addWidget(StatusBar1);

  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
  connect(Grid, &QTableWidget::currentCellChanged, this,
          [this](int row, int, int, int) { guarded([&] { GridSelectCell(row); }); });
  connect(Memo1, &QPlainTextEdit::textChanged, this, [this] { guarded([&] { Memo1Change(); }); });
  connect(cbShowChanges, &QCheckBox::clicked, this, [this] { guarded([&] { ShowChanges(); }); });
  connect(cbDisable, &QCheckBox::clicked, this, [this] { guarded([&] { cbDisableClick(); }); });

  FillGrid();
  ready_ = true;
  // The opening row is the point's index in the track, or row 0 when there is no track, no point,
  // or the point is not in it (IndexOf gives -1).
  const int index = track_ && point_ ? track_->IndexOf(point_) : -1;
  const int row = std::max(index, 0);
  // Filling the grid may already have made this row current while ready_ was false, loading
  // nothing; setCurrentCell to the same row raises no currentCellChanged, so the row is loaded
  // directly.
  if (Grid->currentRow() == row)
    GridSelectCell(row);
  else
    Grid->setCurrentCell(row, 0);
}

TSubtitleEditor::~TSubtitleEditor() = default;

QString TSubtitleEditor::RowText(const TDataPoint& point) {
  const QString text = point.Lines.join(QLatin1Char('|'));
  return text.isEmpty() ? QStringLiteral("<Empty>") : text;
}

void TSubtitleEditor::FillGrid() {
  if (!track_) return;
  Grid->setRowCount(track_->Count());
  for (int i = 0; i < track_->Count(); ++i) {
    const TDataPoint* p = track_->GetPoint(i);
    Grid->setItem(i, 0, cell(QString::number(i + 1)));
    // Column 1 marks with "X" the points whose IsKey is false, the same flag cbDisable shows
    // ticked.
    Grid->setItem(i, 1, cell(p->IsKey ? QString() : QStringLiteral("X")));
    Grid->setItem(i, 2, cell(RowText(*p)));
  }
}

void TSubtitleEditor::GridSelectCell(int row) {
  // A row with no point behind it, such as -1 when the selection is cleared, leaves the current
  // point unchanged.
  if (!ready_ || updating_ || !track_) return;
  TDataPoint* p = track_->GetPoint(row);
  if (!p) return;
  point_ = p;
  updating_ = true;
  // Under updating_ the memo's textChanged does not run Memo1Change, which would rebuild the
  // point's lines from the half-filled memo.
  Memo1->clear();
  for (const QString& line : p->Lines) Memo1->appendPlainText(line);
  cbDisable->setChecked(!p->IsKey);
  updating_ = false;
  ShowChanges();
}

void TSubtitleEditor::Memo1Change() {
  if (updating_ || !point_) return;
  // The lines are rebuilt from the whole memo on each change: a memo of "A", "", "B " stores ["A",
  // "B "] and the row shows "A|B ".
  point_->Lines.clear();
  // Blank lines are not stored: a memo of blanks leaves the point without text.
  for (const QString& line : Memo1->toPlainText().split(QLatin1Char('\n')))
    if (!line.trimmed().isEmpty()) point_->Lines.append(line);
  updating_ = true;
  // The row is found by the point's index; a point no longer in the track (-1) updates no row.
  const int row = track_ ? track_->IndexOf(point_) : -1;
  if (QTableWidgetItem* item = row >= 0 ? Grid->item(row, 2) : nullptr)
    item->setText(RowText(*point_));
  updating_ = false;
  ShowChanges();
  // ShowChanges disables the dialog while the callback runs, which can take focus off the memo; it
  // is put back so typing goes on.
  Memo1->setFocus();
}

void TSubtitleEditor::ShowChanges() {
  if (!ready_ || !cbShowChanges->isChecked()) return;
  BusyCursor busy;
  // Disabled so no edit reaches the point while the callback runs; ScopeExit enables the dialog
  // again even when the callback throws.
  setEnabled(false);
  ScopeExit enableAgain([this] { setEnabled(true); });
  if (onShowPoint_) onShowPoint_(point_);
}

void TSubtitleEditor::cbDisableClick() {
  if (updating_ || !point_) return;
  updating_ = true;
  // Ticked means disabled, so IsKey is the inverse of the box.
  point_->IsKey = !cbDisable->isChecked();
  updating_ = false;
  ShowChanges();
}

void TSubtitleEditor::FormResize() {
  // The width never falls below 500; column 2 takes the rest, e.g. a grid 500 wide with column 0
  // at 32 gives 500 − 32 − 20 − 32 = 416, and never less than 0.
  if (width() < kFormWidth) resize(kFormWidth, height());
  Grid->setColumnWidth(1, 20);
  Grid->setColumnWidth(2, std::max(0, Grid->width() - Grid->columnWidth(0) - 20 - 32));
}

void TSubtitleEditor::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  guarded([&] { FormResize(); });
}

void TSubtitleEditor::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  guarded([&] { FormResize(); });
}

}  // namespace kv
