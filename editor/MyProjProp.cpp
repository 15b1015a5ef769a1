/*
 * The project's output settings dialog. A radio choice of AVI, Windows Media or GIF switches a
 * stacked page, and one pair of frame size and frame rate panels is moved into the AVI or the GIF
 * page as that page is shown. Execute loads the project into the controls, runs the dialog
 * modally, and on OK stores the controls back into the project. The Loading flag gates the change
 * handlers: it is false while Load fills the controls, so they do nothing until Load sets it and
 * runs them once itself. OK closes the dialog only when CanStore accepts the typed sides and rate.
 */
#include "editor/MyProjProp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <limits>

#include "media/MyAVICompress.h"
#include "media/MyAudioCodec.h"
#include "media/MyCommonParams.h"
#include "media/MyWMF.h"
#include "media/WaveFormat.h"
#include "platform/Application.h"
#include "platform/Ui.h"
#include "project/MyProjNode.h"

namespace kv {

// Index 0 is Custom, whose size is typed by hand; Id is what the project keeps as FrameSizePreset.
// Load picks an entry only when id, width and height all agree, so 320 x 240 stored with id 50
// selects item 5, while the same size with id 0 selects Custom.
const TFrameSizePreset kFrameSizePresets[7] = {
    {0, "Custom", 320, 240},
    {10, "DV NTSC 720 x 480 pixels", 720, 480},
    {20, "DV PAL 720 x 576 pixels", 720, 576},
    {30, "Large AVI 640 x 480 pixels", 640, 480},
    {40, "VCD/SVCD 352 x 240 pixels", 352, 240},
    {50, "Common AVI 320 x 240 pixels", 320, 240},
    {60, "Internet 180 x 120 pixels", 180, 120},
};

// Rate presets with the same rules: index 0 is Custom and typed, and Load matches an entry by id
// and rate together.
const TFrameRatePreset kFrameRatePresets[5] = {
    {0, "Custom", 15.0L},
    {10, "Standard for NTSC", 29.97L},
    {20, "Standard for PAL", 25.0L},
    {30, "Standard for MPEG", 24.0L},
    {40, "Simple (internet)", 15.0L},
};

namespace {

// CanStore accepts rates from 2 to 50 frames per second, both ends included.
constexpr double kMinFps = 2.0;
constexpr double kMaxFps = 50.0;

QString fpsText(Extended fps) {
  // Eight significant digits, so a preset of 29.97 shows as "29.97" rather than a long binary
  // expansion.
  return QString::number(double(fps), 'g', 8);
}

// A typed side: -1 without digits, the largest value for more digits than any side has.
int64_t sideOf(const QString& text) {
  if (text.isEmpty()) return -1;
  // Ten or more characters give the largest int64, which CanStore refuses as too large; nine
  // digits always fit toLongLong. Text that does not parse yields 0, which is refused as too
  // small.
  if (text.size() > 9) return std::numeric_limits<int64_t>::max();
  return text.toLongLong();
}

// The box gets a vertical layout so callers can add widgets through its layout().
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

// The first of 44100, 22050 and 11025 that the rate reaches; rates below 11025 pass unchanged.
// Examples: 48000 gives 44100, 32000 gives 22050, 8000 stays 8000.
int32_t ProjectRateOfProfile(int32_t rate) {
  for (const int32_t r : {44100, 22050, 11025})
    if (rate >= r) return r;
  return rate;
}

// WMF is created here because the constructor already needs it to fill the profile list.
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
  for (QRadioButton* r : {rbAsAVI, rbAsWMF, rbAsGif}) {
    formatRow->addWidget(r);
    // All three buttons share one handler, which reads which button is checked rather than which
    // was clicked.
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
  // The shared size and rate panels start in the AVI page's boxes.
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
  // A refusal from CanStore shows its message and leaves the dialog open.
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
  // Width and height share one digit filter, which receives the edit that changed.
  connect(eProjWidth, &QLineEdit::textEdited, this,
          [this] { guarded([&] { eProjWidthChange(eProjWidth); }); });
  connect(eProjHeight, &QLineEdit::textEdited, this,
          [this] { guarded([&] { eProjWidthChange(eProjHeight); }); });
  connect(eProjFPS, &QLineEdit::textEdited, this, [this] { guarded([&] { eProjFPSChange(); }); });
  // activated fires only on the user's choice, so the setCurrentIndex calls in Load do not reach
  // the compressor handler.
  connect(cbVidComp, &QComboBox::activated, this, [this] { guarded([&] { cbVidCompChange(); }); });
  connect(sbSetVideoCompress, &QPushButton::clicked, this,
          [this] { guarded([&] { sbSetVideoCompressClick(); }); });
  connect(cbAudComp, &QComboBox::activated, this, [this] { guarded([&] { cbAudCompChange(); }); });
  connect(cbProfiles, &QComboBox::activated, this,
          [this] { guarded([&] { cbProfilesChange(); }); });

  for (const TFrameSizePreset& p : kFrameSizePresets)
    cbVideoSize->addItem(QString::fromLatin1(p.Name), p.Id);
  for (const TFrameRatePreset& p : kFrameRatePresets)
    cbFPSSize->addItem(QString::fromLatin1(p.Name), p.Id);

  // Without Windows Media the profile list stays empty and the button is disabled; Load then
  // treats a Windows Media project as AVI.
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

// Page 2 is GIF and any other page uses the AVI boxes. addWidget reparents the panel, which moves
// it between boxes, and the parent check skips a move to the box it is already in.
void TProjPropDlg::PlacePanels(int page) {
  QGroupBox* sizeBox = page == 2 ? gifSizeBox_ : aviSizeBox_;
  QGroupBox* fpsBox = page == 2 ? gifFpsBox_ : aviFpsBox_;
  if (PanelSize->parentWidget() != sizeBox) sizeBox->layout()->addWidget(PanelSize);
  if (PanelFPS->parentWidget() != fpsBox) fpsBox->layout()->addWidget(PanelFPS);
  PanelSize->show();
  PanelFPS->show();
}

bool TProjPropDlg::Execute(TProjectNode* project) {
  Project = project;
  // Choosing a compressor selects it in the project at once; Cancel puts the old one back.
  const uint32_t handlerBefore = Project->AviCompress->GetSelectedHandler();
  Load();
  // Pending events are handled before the modal loop starts.
  ui().processMessages();
  if (ui().execModal(*this) != mrOk) {
    Project->AviCompress->SelectCodec(handlerBefore);
    return false;
  }
  Store();
  return true;
}

void TProjPropDlg::Load() {
  TProjectNode* p = Project;
  // With Loading false, every handler below returns at once, so filling the controls triggers no
  // cross-updates.
  Loading = false;
  // A project that asks for Windows Media where there is none is made as AVI.
  const int kind = p->OutputKind == 1 && !TWMFBase::Available() ? 0 : p->OutputKind;
  (kind == 1 ? rbAsWMF : kind == 2 ? rbAsGif : rbAsAVI)->setChecked(true);
  // Only switches the page and places the panels, because Loading is still false.
  rbAsAVIClick();
  // An empty stored profile becomes a null QUuid.
  ProfileGuid = p->WmvProfile.isEmpty() ? QUuid() : QUuid(p->WmvProfile);
  if (cbProfiles->count() > 0) cbProfiles->setCurrentIndex(WMF->GetProfileIndex(ProfileGuid));

  int sizeItem = 0;
  // There is no break, so the last matching entry wins; with no match the selection stays on item
  // 0, Custom.
  for (int i = 0; i < 7; ++i)
    if (kFrameSizePresets[i].Id == p->FrameSizePreset && kFrameSizePresets[i].Width == p->Width &&
        kFrameSizePresets[i].Height == p->Height)
      sizeItem = i;
  cbVideoSize->setCurrentIndex(sizeItem);
  int fpsItem = 0;
  for (int i = 0; i < 5; ++i)
    if (kFrameRatePresets[i].Id == p->FrameRatePreset &&
        double(kFrameRatePresets[i].Fps) == double(p->FPS))
      fpsItem = i;
  cbFPSSize->setCurrentIndex(fpsItem);
  eProjFPS->setEnabled(fpsItem == 0);
  eProjWidth->setEnabled(sizeItem == 0);
  eProjHeight->setEnabled(sizeItem == 0);

  cbWithSound->setChecked(p->WithSound);
  mDescriptions->setPlainText(p->Strings.join(QLatin1Char('\n')));
  eProjFPS->setText(fpsText(p->FPS));
  eProjWidth->setText(QString::number(p->Width));
  eProjHeight->setText(QString::number(p->Height));

  QStringList codecs;
  p->AviCompress->FillCodecList(codecs);
  cbVidComp->clear();
  cbVidComp->addItems(codecs);
  // The stored handler is selected in the compressor first, and the list's index is then taken
  // from it.
  p->AviCompress->SelectCodec(p->VideoHandler);
  cbVidComp->setCurrentIndex(p->AviCompress->GetSelectedIndex());

  QStringList tags;
  QList<int32_t> tagIds;
  p->AudioCodec->FillFormatTagList(tags, tagIds);
  cbAudComp->clear();
  for (int i = 0; i < tags.size(); ++i)
    cbAudComp->addItem(tags[i], i < tagIds.size() ? tagIds[i] : 1);
  cbAudComp->setCurrentIndex(0);
  // An unknown stored tag leaves the first item selected.
  const int tagItem = cbAudComp->findData(p->AudioFormatTag);
  if (tagItem >= 0) cbAudComp->setCurrentIndex(tagItem);

  // From here on the handlers act, and the calls below bring the dependent lists in line.
  Loading = true;
  if (!rbAsWMF->isChecked()) {
    // Refills the audio format list for the chosen tag, selects the chosen codec, and sets the
    // size edits from the preset.
    RunFormatHandlers();
    // The stored PCM format is picked out of the list just filled; when it is absent, the first
    // entry that cbAudCompChange chose stays selected.
    cbAvailableAudFormat->setCurrentText(PcmFormatText(p->AudioFormat));
    const int formatItem = cbAvailableAudFormat->findText(PcmFormatText(p->AudioFormat));
    if (formatItem >= 0) cbAvailableAudFormat->setCurrentIndex(formatItem);
  } else {
    // The Windows Media page shows the selected profile's description instead.
    cbProfilesChange();
  }
}

// The audio format list depends on the compression tag, and the size edits depend on the size
// preset.
void TProjPropDlg::RunFormatHandlers() {
  cbAudCompChange();
  cbVidCompChange();
  cbVideoSizeChange();
}

void TProjPropDlg::rbAsAVIClick() {
  // Page indices follow the stack order: 0 is AVI, 1 is Windows Media, 2 is GIF.
  const int page = rbAsWMF->isChecked() ? 1 : rbAsGif->isChecked() ? 2 : 0;
  nbFormats->setCurrentIndex(page);
  // The Windows Media page has no size or rate panels.
  if (page != 1) PlacePanels(page);
  if (!Loading) return;
  if (page != 1) {
    RunFormatHandlers();
  } else {
    cbProfilesChange();
  }
}

void TProjPropDlg::cbVideoSizeChange() {
  if (!Loading) return;
  const int i = cbVideoSize->currentIndex();
  // Custom, at index 0, keeps whatever was typed, and its edits are the only ones left enabled.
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
  if (i > 0 && i < 5) eProjFPS->setText(fpsText(kFrameRatePresets[i].Fps));
  eProjFPS->setEnabled(i == 0);
}

void TProjPropDlg::eProjWidthChange(QLineEdit* e) {
  if (!Loading) return;
  QString digits;
  // Keeps only the digits. For example, "0a64" becomes "064" and then "64".
  for (const QChar c : e->text())
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
  // Leading zeros go; an emptied edit shows 0. Longer texts stay as typed, to be refused on OK.
  while (digits.size() > 1 && digits.startsWith(QLatin1Char('0'))) digits.remove(0, 1);
  if (digits.isEmpty()) digits = QStringLiteral("0");
  if (digits != e->text()) {
    // The cursor moves back by the number of removed characters. For example, "1x2" with the
    // cursor at 2 becomes "12" with the cursor at 1.
    const int cursor = e->cursorPosition() - int(e->text().size() - digits.size());
    e->setText(digits);
    e->setCursorPosition(std::max(0, cursor));
  }
}

void TProjPropDlg::eProjFPSChange() {
  if (!Loading) return;
  // The digits as typed with one decimal point, whatever the user's locale writes.
  QString text = eProjFPS->text();
  // Commas become points so that the C-locale parse in CanStore and Store reads the number.
  text.replace(QLatin1Char(','), QLatin1Char('.'));
  const QString clean = CleanNumberText(text, 8, true);
  if (clean != eProjFPS->text()) {
    const int cursor = eProjFPS->cursorPosition() - int(eProjFPS->text().size() - clean.size());
    eProjFPS->setText(clean);
    eProjFPS->setCursorPosition(std::max(0, cursor));
  }
}

void TProjPropDlg::cbVidCompChange() {
  if (!Loading) return;
  const int i = cbVidComp->currentIndex();
  // The choice is made in the project's compressor at once; Execute puts the old handler back on
  // Cancel.
  if (i >= 0) Project->AviCompress->SelectCodec(Project->AviCompress->HandlerAt(i));
  // "Set" is enabled only past the first item, and only when the selected compressor can be
  // configured.
  sbSetVideoCompress->setEnabled(i > 0 && Project->AviCompress->CanConfigure());
}

void TProjPropDlg::sbSetVideoCompressClick() {
  Project->AviCompress->Configure(this);
}

void TProjPropDlg::cbAudCompChange() {
  if (!Loading) return;
  QStringList formats;
  // The item's data is the audio format tag, and the list of formats is rebuilt for it.
  Project->AudioCodec->FillPcmFormatList(uint16_t(cbAudComp->currentData().toInt()), formats);
  cbAvailableAudFormat->clear();
  cbAvailableAudFormat->addItems(formats);
  if (!formats.isEmpty()) cbAvailableAudFormat->setCurrentIndex(0);
}

void TProjPropDlg::cbProfilesChange() {
  // Does nothing unless the Windows Media page is shown.
  if (!Loading || !rbAsWMF->isChecked()) return;
  BusyCursor busy;
  Memo1->clear();
  const int i = cbProfiles->currentIndex();
  if (i < 0 || i >= TWMFBase::kProfileCount) return;
  // Updates ProfileGuid, which Store saves as the project's profile.
  WMF->GetProfileByIdx(i, ProfileGuid);
  QStringList lines;
  WMF->GetProfileText(ProfileGuid, lines);
  Memo1->setPlainText(lines.join(QLatin1Char('\n')));
}

bool TProjPropDlg::CanStore() {
  // Windows Media takes its size and rate from the profile, so no typed value is checked.
  if (rbAsWMF->isChecked()) return true;
  const auto refuse = [](const char* text) {
    ui().showMessage(QString::fromLatin1(text));
    return false;
  };
  const int64_t w = sideOf(eProjWidth->text().trimmed());
  const int64_t h = sideOf(eProjHeight->text().trimmed());
  if (w < 1) return refuse("Width is too small");
  if (w > kMaxFrameSide) return refuse("Width is too large");
  if (h < 1) return refuse("Height is too small");
  if (h > kMaxFrameSide) return refuse("Height is too large");
  bool ok = false;
  // The C locale reads a point as the decimal separator, which matches the cleaned edit. Text that
  // does not parse counts as too low.
  const double fps = QLocale::c().toDouble(eProjFPS->text().trimmed(), &ok);
  if (!ok || fps < kMinFps) return refuse("Frame per second is too low");
  if (fps > kMaxFps) return refuse("Frame per second is too high");
  return true;
}

void TProjPropDlg::Store() {
  TProjectNode* p = Project;
  p->WithSound = cbWithSound->isChecked();
  const QString remarks = mDescriptions->toPlainText();
  // Empty remarks give an empty list rather than one empty line.
  p->Strings = remarks.isEmpty() ? QStringList() : remarks.split(QLatin1Char('\n'));
  // The default extension is avi; the Windows Media and GIF branches replace it.
  p->OutputExtension = QStringLiteral("avi");
  p->OutputKind = rbAsWMF->isChecked() ? 1 : rbAsGif->isChecked() ? 2 : 0;
  p->WmvProfile = ProfileGuid.toString(QUuid::WithBraces).toUpper();

  int32_t width = 0, height = 0;
  Extended fps = 0;
  if (p->OutputKind == 1) {
    // Windows Media always stores audio tag 1.
    p->AudioFormatTag = 1;
    WMF->GetExtension(ProfileGuid, p->OutputExtension);
    TWMFInfo info;
    if (WMF->GetProfileInfo(ProfileGuid, info)) {
      width = info.Width;
      height = info.Height;
      fps = info.FrameRate;
      const TWaveFormatEx& wave = info.WaveFormat;
      // Only a complete wave format replaces the project's audio format, with its rate mapped by
      // ProjectRateOfProfile; a 48000 Hz profile becomes 44100.
      if (wave.nSamplesPerSec > 0 && wave.nChannels > 0 && wave.wBitsPerSample > 0)
        InitPcmFormat(p->AudioFormat, ProjectRateOfProfile(int32_t(wave.nSamplesPerSec)),
                      wave.nChannels, wave.wBitsPerSample);
    }
  } else {
    if (p->OutputKind == 0) {
      const int i = cbVidComp->currentIndex();
      // The codec is selected again from the list, so the stored handler matches what the user
      // sees.
      if (i >= 0) p->AviCompress->SelectCodec(p->AviCompress->HandlerAt(i));
      p->VideoHandler = p->AviCompress->GetSelectedHandler();
      p->VideoCodecName = p->AviCompress->GetSelectedDescription();
      // Tag 1 is used when the list has no current item.
      p->AudioFormatTag = cbAudComp->currentData().isValid() ? cbAudComp->currentData().toInt() : 1;
      PcmFormatFromText(cbAvailableAudFormat->currentText(), p->AudioFormat);
    } else {
      // GIF leaves the audio settings as they were.
      p->OutputExtension = QStringLiteral("gif");
    }
    p->FrameSizePreset = cbVideoSize->currentData().toInt();
    p->FrameRatePreset = cbFPSSize->currentData().toInt();
    width = int32_t(sideOf(eProjWidth->text().trimmed()));
    height = int32_t(sideOf(eProjHeight->text().trimmed()));
    // No parse check here: CanStore already refused any rate that does not parse.
    fps = QLocale::c().toDouble(eProjFPS->text().trimmed());
  }
  // The frame format changes only when width, height and rate are all nonzero, so a Windows Media
  // profile whose information could not be read leaves it untouched.
  if (width != 0 && height != 0 && fps != 0) p->SetFrameFormat(width, height, fps);
}

}  // namespace kv
