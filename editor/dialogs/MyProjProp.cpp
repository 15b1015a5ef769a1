/*
 * Lets the user pick a project's output as AVI, Windows Media or GIF and set its frame size, frame
 * rate, video codec, sound format or Windows Media profile. Execute copies the project's output
 * settings into Settings, and Load fills the controls from that copy. The control handlers keep
 * the controls consistent while the dialog runs. OK is accepted only when CanStore finds the typed
 * values within limits. Execute then stores the remarks and Edited(), which is Settings with the
 * controls' choices laid over it. Handlers do nothing while Loading is false, so Load can set
 * controls without them reacting to each step.
 */
#include "editor/dialogs/MyProjProp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "media/MyAVICompress.h"
#include "media/MyAudioCodec.h"
#include "media/MyCommonParams.h"
#include "media/MyWMF.h"
#include "media/WaveFormat.h"
#include "platform/Application.h"
#include "platform/Ui.h"
#include "project/MyProjNode.h"

namespace kv {

namespace {

// Marks the item of the sound format list that stands for the project's own format.
constexpr int kOwnFormatRole = Qt::UserRole;

// Up to 8 significant digits with trailing zeros dropped, so 25 gives "25" and 29.97002997 gives
// "29.97003".
QString fpsText(Extended fps) {
  return QString::number(double(fps), 'g', 8);
}

// The box always gets a QVBoxLayout, which lets callers add through layout() and lets the
// constructor cast that layout back to QVBoxLayout.
QGroupBox* box(QWidget* parent, const QString& caption) {
  auto* b = new QGroupBox(caption, parent);
  new QVBoxLayout(b);
  return b;
}

QComboBox* combo(QWidget* parent, const char* name) {
  auto* c = new QComboBox(parent);
  c->setObjectName(QString::fromLatin1(name));
  return c;
}

QLineEdit* edit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  return e;
}

}  // namespace

// Builds the three format pages in the stacked widget's order: AVI at 0, Windows Media at 1, GIF
// at 2. rbAsAVIClick and PlacePanels rely on those indexes.
TProjPropDlg::TProjPropDlg(QWidget* owner) : QDialog(owner), WMF(std::make_unique<TWMFBase>()) {
  setObjectName(QStringLiteral("ProjPropDlg"));
  setWindowTitle(QStringLiteral("Project output property"));
  auto* v = new QVBoxLayout(this);

  auto* formatBox = new QGroupBox(QStringLiteral("Select output format:"), this);
  auto* formatRow = new QHBoxLayout(formatBox);
  rbAsAVI = new QRadioButton(QStringLiteral("AVI video (DivX etc.)"), formatBox);
  rbAsAVI->setObjectName(QStringLiteral("rbAsAVI"));
  rbAsWMF = new QRadioButton(QStringLiteral("Windows Media format"), formatBox);
  rbAsWMF->setObjectName(QStringLiteral("rbAsWMF"));
  rbAsGif = new QRadioButton(QStringLiteral("GIF Animation"), formatBox);
  rbAsGif->setObjectName(QStringLiteral("rbAsGif"));
  // All three radio buttons share rbAsAVIClick, which works out the page from whichever button is
  // checked.
  for (QRadioButton* r : {rbAsAVI, rbAsWMF, rbAsGif}) {
    formatRow->addWidget(r);
    connect(r, &QRadioButton::clicked, this, [this] { guarded([&] { rbAsAVIClick(); }); });
  }
  v->addWidget(formatBox);

  nbFormats = new QStackedWidget(this);
  nbFormats->setObjectName(QStringLiteral("nbFormats"));
  v->addWidget(nbFormats, 1);

  // One set of size and rate controls serves the AVI and the GIF page.
  PanelSize = new QWidget(this);
  PanelSize->setObjectName(QStringLiteral("PanelSize"));
  {
    auto* form = new QFormLayout(PanelSize);
    cbVideoSize = combo(PanelSize, "cbVideoSize");
    eProjWidth = edit(PanelSize, "eProjWidth");
    eProjHeight = edit(PanelSize, "eProjHeight");
    form->addRow(cbVideoSize);
    form->addRow(QStringLiteral("Width"), eProjWidth);
    form->addRow(QStringLiteral("Height"), eProjHeight);
  }
  PanelFPS = new QWidget(this);
  PanelFPS->setObjectName(QStringLiteral("PanelFPS"));
  {
    auto* form = new QFormLayout(PanelFPS);
    cbFPSSize = combo(PanelFPS, "cbFPSSize");
    eProjFPS = edit(PanelFPS, "eProjFPS");
    form->addRow(cbFPSSize);
    form->addRow(QStringLiteral("Frames per second"), eProjFPS);
  }

  // AVI
  auto* aviPage = new QWidget;
  aviPage->setObjectName(QStringLiteral("AVI"));
  {
    auto* page = new QHBoxLayout(aviPage);
    auto* video = new QGroupBox(QStringLiteral("Video"), aviPage);
    auto* videoCol = new QVBoxLayout(video);
    aviSizeBox_ = box(video, QStringLiteral("Frame size"));
    aviFpsBox_ = box(video, QStringLiteral("Timebase"));
    auto* compress = box(video, QStringLiteral("Video compression"));
    auto* compressRow = new QHBoxLayout;
    cbVidComp = combo(compress, "cbVidComp");
    cbVidComp->setMinimumContentsLength(22);
    sbSetVideoCompress = new QPushButton(QStringLiteral("Set"), compress);
    sbSetVideoCompress->setObjectName(QStringLiteral("sbSetVideoCompress"));
    compressRow->addWidget(cbVidComp, 1);
    compressRow->addWidget(sbSetVideoCompress);
    // Safe because box() always gives the group box a QVBoxLayout.
    static_cast<QVBoxLayout*>(compress->layout())->addLayout(compressRow);
    videoCol->addWidget(aviSizeBox_);
    videoCol->addWidget(aviFpsBox_);
    videoCol->addWidget(compress);
    videoCol->addStretch();
    auto* audio = new QGroupBox(QStringLiteral("Audio"), aviPage);
    auto* audioCol = new QVBoxLayout(audio);
    auto* audComp = box(audio, QStringLiteral("Audio compression"));
    cbAudComp = combo(audComp, "cbAudComp");
    audComp->layout()->addWidget(cbAudComp);
    auto* available = box(audio, QStringLiteral("Available audio format "));
    cbAvailableAudFormat = combo(available, "cbAvailableAudFormat");
    available->layout()->addWidget(cbAvailableAudFormat);
    cbWithSound = new QCheckBox(QStringLiteral("Include audio track"), audio);
    cbWithSound->setObjectName(QStringLiteral("cbWithSound"));
    audioCol->addWidget(audComp);
    audioCol->addWidget(available);
    audioCol->addWidget(cbWithSound);
    audioCol->addStretch();
    page->addWidget(video, 1);
    page->addWidget(audio, 1);
  }
  nbFormats->addWidget(aviPage);

  // Windows Media
  auto* wmfPage = new QWidget;
  wmfPage->setObjectName(QStringLiteral("WMF"));
  {
    auto* page = new QVBoxLayout(wmfPage);
    cbProfiles = combo(wmfPage, "cbProfiles");
    page->addWidget(cbProfiles);
    page->addWidget(new QLabel(QStringLiteral("profile descriptions"), wmfPage));
    Memo1 = new QPlainTextEdit(wmfPage);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    page->addWidget(Memo1, 1);
  }
  nbFormats->addWidget(wmfPage);

  // GIF
  auto* gifPage = new QWidget;
  gifPage->setObjectName(QStringLiteral("GIF"));
  {
    auto* page = new QVBoxLayout(gifPage);
    gifSizeBox_ = box(gifPage, QStringLiteral("Frame size"));
    gifFpsBox_ = box(gifPage, QStringLiteral("Frame per second"));
    page->addWidget(gifSizeBox_);
    page->addWidget(gifFpsBox_);
    page->addStretch();
  }
  nbFormats->addWidget(gifPage);
  // The shared size and rate panels start on the AVI page. The stacked widget shows page 0 until
  // rbAsAVIClick changes it.
  PlacePanels(0);

  auto* remarks = box(this, QStringLiteral("Remarks"));
  mDescriptions = new QPlainTextEdit(remarks);
  mDescriptions->setObjectName(QStringLiteral("mDescriptions"));
  mDescriptions->setMaximumHeight(80);
  remarks->layout()->addWidget(mDescriptions);
  v->addWidget(remarks);

  auto* buttons = new QDialogButtonBox(this);
  bOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  bOK->setObjectName(QStringLiteral("bOK"));
  bCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  bCancel->setObjectName(QStringLiteral("bCancel"));
  v->addWidget(buttons);
  // The dialog closes with OK only when CanStore accepts. Otherwise it stays open after showing
  // the refusal.
  connect(bOK, &QPushButton::clicked, this, [this] {
    guarded([&] {
      if (CanStore()) done(mrOk);
    });
  });
  connect(bCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });

  connect(cbVideoSize, &QComboBox::currentIndexChanged, this,
          [this] { guarded([&] { cbVideoSizeChange(); }); });
  connect(cbFPSSize, &QComboBox::currentIndexChanged, this,
          [this] { guarded([&] { cbFPSSizeChange(); }); });
  connect(eProjWidth, &QLineEdit::textEdited, this,
          [this] { guarded([&] { eProjWidthChange(eProjWidth); }); });
  connect(eProjHeight, &QLineEdit::textEdited, this,
          [this] { guarded([&] { eProjWidthChange(eProjHeight); }); });
  connect(eProjFPS, &QLineEdit::textEdited, this, [this] { guarded([&] { eProjFPSChange(); }); });
  // activated fires only on the user's choice, not on setCurrentIndex. That is why Load calls
  // these handlers itself, through RunFormatHandlers and cbProfilesChange.
  connect(cbVidComp, &QComboBox::activated, this, [this] { guarded([&] { cbVidCompChange(); }); });
  connect(sbSetVideoCompress, &QPushButton::clicked, this,
          [this] { guarded([&] { sbSetVideoCompressClick(); }); });
  connect(cbAudComp, &QComboBox::activated, this, [this] { guarded([&] { cbAudCompChange(); }); });
  connect(cbProfiles, &QComboBox::activated, this,
          [this] { guarded([&] { cbProfilesChange(); }); });

  // Each row's data is the preset's Id, which Edited stores. The row order matches the preset
  // arrays, which the size and rate handlers index by row.
  for (const TFrameSizePreset& p : kFrameSizePresets)
    cbVideoSize->addItem(QString::fromLatin1(p.Name), p.Id);
  for (const TFrameRatePreset& p : kFrameRatePresets)
    cbFPSSize->addItem(QString::fromLatin1(p.Name), p.Id);

  // Without Windows Media, the profile list stays empty and that format cannot be chosen.
  if (TWMFBase::Available()) {
    QStringList profiles;
    WMF->FillProfileList(profiles);
    cbProfiles->addItems(profiles);
  } else {
    rbAsWMF->setEnabled(false);
    rbAsWMF->setText(rbAsWMF->text() + QStringLiteral(" (Not installed)"));
  }
  resize(640, 520);
}

TProjPropDlg::~TProjPropDlg() = default;

// Moves the one PanelSize and PanelFPS into the GIF page's boxes for page 2 and into the AVI
// page's boxes otherwise. Windows Media (page 1) is never passed here, so the panels stay where
// they were.
void TProjPropDlg::PlacePanels(int page) {
  QGroupBox* sizeBox = page == 2 ? gifSizeBox_ : aviSizeBox_;
  QGroupBox* fpsBox = page == 2 ? gifFpsBox_ : aviFpsBox_;
  // addWidget reparents the panel. The check skips a panel that already sits in the right box.
  if (PanelSize->parentWidget() != sizeBox) sizeBox->layout()->addWidget(PanelSize);
  if (PanelFPS->parentWidget() != fpsBox) fpsBox->layout()->addWidget(PanelFPS);
  PanelSize->show();
  PanelFPS->show();
}

bool TProjPropDlg::Execute(TProjectNode* project) {
  Project = project;
  Settings = project->OutputSettings();
  Load();
  ui().processMessages();
  if (ui().execModal(*this) != mrOk) return false;
  const QString remarks = mDescriptions->toPlainText();
  // QString::split of an empty text would give one empty string, so empty remarks become an empty
  // list instead.
  project->Strings = remarks.isEmpty() ? QStringList() : remarks.split(QLatin1Char('\n'));
  project->SetOutputSettings(Edited());
  return true;
}

// Loading is false while controls are filled, so the handlers fired by setCurrentIndex return at
// once. The handlers are then run once, in order, after Loading becomes true.
void TProjPropDlg::Load() {
  const TOutputSettings& s = Settings;
  Loading = false;
  // Settings that ask for Windows Media where there is none are shown as AVI.
  const int kind = s.OutputKind == okWindowsMedia && !TWMFBase::Available() ? okAvi : s.OutputKind;
  (kind == okWindowsMedia ? rbAsWMF : kind == okGif ? rbAsGif : rbAsAVI)->setChecked(true);
  // This only switches the page and places the panels; with Loading false it returns before
  // running any handler.
  rbAsAVIClick();
  ProfileGuid = s.WmvProfile.isEmpty() ? QUuid() : QUuid(s.WmvProfile);
  // An empty WmvProfile gives a null QUuid, and GetProfileIndex picks the row for it.
  if (cbProfiles->count() > 0) cbProfiles->setCurrentIndex(WMF->GetProfileIndex(ProfileGuid));

  // Row 0 of each preset list is the custom entry; only there can the numbers be typed.
  const int sizeItem = s.SizePresetRow();
  cbVideoSize->setCurrentIndex(sizeItem);
  const int fpsItem = s.RatePresetRow();
  cbFPSSize->setCurrentIndex(fpsItem);
  eProjFPS->setEnabled(fpsItem == 0);
  eProjWidth->setEnabled(sizeItem == 0);
  eProjHeight->setEnabled(sizeItem == 0);

  cbWithSound->setChecked(s.WithSound);
  mDescriptions->setPlainText(Project->Strings.join(QLatin1Char('\n')));
  eProjFPS->setText(fpsText(s.FPS));
  eProjWidth->setText(QString::number(s.Width));
  eProjHeight->setText(QString::number(s.Height));

  QStringList codecs;
  Project->AviCompress->FillCodecList(codecs);
  cbVidComp->clear();
  cbVidComp->addItems(codecs);
  // The codec list is rebuilt on every Load, and the saved VideoHandler picks its row.
  cbVidComp->setCurrentIndex(Project->AviCompress->IndexOf(s.VideoHandler));

  QStringList tags;
  QList<int32_t> tagIds;
  Project->AudioCodec->FillFormatTagList(tags, tagIds);
  cbAudComp->clear();
  for (int i = 0; i < tags.size(); ++i)
    cbAudComp->addItem(tags[i], i < tagIds.size() ? tagIds[i] : 1);
  cbAudComp->setCurrentIndex(0);
  const int tagItem = cbAudComp->findData(s.AudioFormatTag);
  // Row 0 stays selected when the saved tag is not in the list.
  if (tagItem >= 0) cbAudComp->setCurrentIndex(tagItem);

  Loading = true;
  // Windows Media shows its profile text. Other formats refresh the codec, sound and size controls
  // and then select the project's own sound format.
  if (!rbAsWMF->isChecked()) {
    RunFormatHandlers();
    ShowOwnSoundFormat();
  } else {
    cbProfilesChange();
  }
}

// Selects the item cbAudCompChange marked as the project's own format, if the current compression
// has one. It must run after cbAudCompChange, which leaves row 0 selected.
void TProjPropDlg::ShowOwnSoundFormat() {
  const int item = cbAvailableAudFormat->findData(true, kOwnFormatRole);
  if (item >= 0) cbAvailableAudFormat->setCurrentIndex(item);
}

// Runs with Loading true. cbVideoSizeChange rewrites width and height for a preset row and locks
// or unlocks the edits.
void TProjPropDlg::RunFormatHandlers() {
  cbAudCompChange();
  cbVidCompChange();
  cbVideoSizeChange();
}

void TProjPropDlg::rbAsAVIClick() {
  const int page = rbAsWMF->isChecked() ? 1 : rbAsGif->isChecked() ? 2 : 0;
  nbFormats->setCurrentIndex(page);
  // The Windows Media page has no size or rate boxes, so the panels are not moved for it.
  if (page != 1) PlacePanels(page);
  if (!Loading) return;
  if (page != 1) {
    RunFormatHandlers();
    ShowOwnSoundFormat();
  } else {
    cbProfilesChange();
  }
}

void TProjPropDlg::cbVideoSizeChange() {
  if (!Loading) return;
  const int i = cbVideoSize->currentIndex();
  // Rows 1 to 6 copy the preset's numbers into the edits. Later rows keep whatever numbers are
  // there, and every row but 0 locks the edits.
  if (i > 0 && i < 7) {
    eProjWidth->setText(QString::number(kFrameSizePresets[i].Width));
    eProjHeight->setText(QString::number(kFrameSizePresets[i].Height));
  }
  eProjWidth->setEnabled(i == 0);
  eProjHeight->setEnabled(i == 0);
}

void TProjPropDlg::cbFPSSizeChange() {
  if (!Loading) return;
  const int i = cbFPSSize->currentIndex();
  // Only rows 1 to 4 carry a rate copied into the edit.
  if (i > 0 && i < 5) eProjFPS->setText(fpsText(kFrameRatePresets[i].Fps));
  eProjFPS->setEnabled(i == 0);
}

// Serves both width and height. For example, "0a12" keeps digits "012", loses the zero and becomes
// "12".
void TProjPropDlg::eProjWidthChange(QLineEdit* e) {
  if (!Loading) return;
  QString digits;
  for (const QChar c : e->text())
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
  // Leading zeros go; an emptied edit shows 0. Longer texts stay as typed, to be refused on OK.
  while (digits.size() > 1 && digits.startsWith(QLatin1Char('0'))) digits.remove(0, 1);
  if (digits.isEmpty()) digits = QStringLiteral("0");
  if (digits != e->text()) {
    // The cursor moves back by the number of characters removed. With "0a12" and the cursor at 4,
    // it lands at 4 - (4 - 2) = 2, at the end of "12".
    const int cursor = e->cursorPosition() - int(e->text().size() - digits.size());
    e->setText(digits);
    e->setCursorPosition(std::max(0, cursor));
  }
}

void TProjPropDlg::eProjFPSChange() {
  if (!Loading) return;
  // The digits as typed with one decimal point, whatever the user's locale writes.
  QString text = eProjFPS->text();
  text.replace(QLatin1Char(','), QLatin1Char('.'));
  const QString clean = CleanNumberText(text, 8, true);
  // A typed comma always makes the cleaned text differ, so the edit is rewritten with a point.
  if (clean != eProjFPS->text()) {
    const int cursor = eProjFPS->cursorPosition() - int(eProjFPS->text().size() - clean.size());
    eProjFPS->setText(clean);
    eProjFPS->setCursorPosition(std::max(0, cursor));
  }
}

void TProjPropDlg::cbVidCompChange() {
  if (!Loading) return;
  const int i = cbVidComp->currentIndex();
  // Row 0 never enables Set. Other rows enable it only if the codec at that row can be configured.
  sbSetVideoCompress->setEnabled(
      i > 0 && TAviCompress::CanConfigureCodec(Project->AviCompress->HandlerAt(i)));
}

void TProjPropDlg::sbSetVideoCompressClick() {
  TAviCompress::ConfigureCodec(Project->AviCompress->HandlerAt(cbVidComp->currentIndex()), this);
}

// Rebuilds the format list for the chosen compression. Clearing drops any earlier own-format mark,
// and selection ends on row 0 for ShowOwnSoundFormat to move.
void TProjPropDlg::cbAudCompChange() {
  if (!Loading) return;
  QStringList formats;
  Project->AudioCodec->FillPcmFormatList(uint16_t(cbAudComp->currentData().toInt()), formats);
  cbAvailableAudFormat->clear();
  cbAvailableAudFormat->addItems(formats);
  // The project's own format is offered with its own compression whether the list has it or not
  // (a camera's 48000 Hz, a capture's 11025 Hz 8-bit mono), so that OK keeps it as it is.
  if (cbAudComp->currentData().toInt() == Settings.AudioFormatTag) {
    const QString own = PcmFormatText(Settings.AudioFormat);
    int item = cbAvailableAudFormat->findText(own);
    if (item < 0) {
      cbAvailableAudFormat->addItem(own);
      item = cbAvailableAudFormat->count() - 1;
    }
    cbAvailableAudFormat->setItemData(item, true, kOwnFormatRole);
  }
  // An empty list is left with no selection.
  if (cbAvailableAudFormat->count() > 0) cbAvailableAudFormat->setCurrentIndex(0);
}

// Does nothing unless Windows Media is the chosen format, so it is harmless when called for the
// other pages.
void TProjPropDlg::cbProfilesChange() {
  if (!Loading || !rbAsWMF->isChecked()) return;
  BusyCursor busy;
  Memo1->clear();
  const int i = cbProfiles->currentIndex();
  // Rows outside the profile count leave the description empty and ProfileGuid unchanged.
  if (i < 0 || i >= TWMFBase::kProfileCount) return;
  WMF->GetProfileByIdx(i, ProfileGuid);
  QStringList lines;
  WMF->GetProfileText(ProfileGuid, lines);
  Memo1->setPlainText(lines.join(QLatin1Char('\n')));
}

bool TProjPropDlg::CanStore() {
  // A Windows Media profile fixes the frame: nothing typed to check.
  if (rbAsWMF->isChecked()) return true;
  // Check runs on the edited settings. An empty refusal text means every value was accepted.
  const QString refusal = RefusalText(Edited().Check(kTypedFrameLimits));
  if (refusal.isEmpty()) return true;
  ui().showMessage(refusal);
  return false;
}

// Fields no control sets keep their values from Settings.
TOutputSettings TProjPropDlg::Edited() const {
  TOutputSettings s = Settings;
  s.WithSound = cbWithSound->isChecked();
  s.OutputExtension = QStringLiteral("avi");
  s.OutputKind = rbAsWMF->isChecked() ? okWindowsMedia : rbAsGif->isChecked() ? okGif : okAvi;
  // Written for every output kind, not only Windows Media.
  s.WmvProfile = ProfileGuid.toString(QUuid::WithBraces).toUpper();
  // A Windows Media profile supplies the extension and, when its info is readable, its own format.
  // The typed size and rate are not taken.
  if (s.OutputKind == okWindowsMedia) {
    s.AudioFormatTag = 1;
    WMF->GetExtension(ProfileGuid, s.OutputExtension);
    TWMFInfo info;
    if (WMF->GetProfileInfo(ProfileGuid, info)) s.TakeProfileFormat(info);
    return s;
  }
  if (s.OutputKind == okAvi) {
    const int i = cbVidComp->currentIndex();
    // An out-of-range row leaves the handler and codec name as they were in Settings.
    if (i >= 0 && size_t(i) < Project->AviCompress->Codecs().size()) {
      s.VideoHandler = Project->AviCompress->HandlerAt(i);
      s.VideoCodecName = Project->AviCompress->Codecs()[size_t(i)].Description;
    }
    s.AudioFormatTag = cbAudComp->currentData().isValid() ? cbAudComp->currentData().toInt() : 1;
    // When the marked own format is chosen, AudioFormat is kept exactly rather than parsed back
    // from its text.
    if (!cbAvailableAudFormat->currentData(kOwnFormatRole).toBool())
      PcmFormatFromText(cbAvailableAudFormat->currentText(), s.AudioFormat);
  } else {
    s.OutputExtension = QStringLiteral("gif");
  }
  // AVI and GIF both take the shared size and rate panels' values. GIF keeps the sound fields from
  // Settings.
  s.FrameSizePreset = cbVideoSize->currentData().toInt();
  s.FrameRatePreset = cbFPSSize->currentData().toInt();
  s.Width = SideOfText(eProjWidth->text());
  s.Height = SideOfText(eProjHeight->text());
  s.FPS = RateOfText(eProjFPS->text());
  return s;
}

}  // namespace kv
