/*
 * Runs the property dialog of one tree node. The constructor builds a stack of pages, one per Page
 * value, and Execute picks the page from the node's dynamic type, fills it and runs it modally.
 * The Set buttons and some edits hand a new file, folder or rate to the node at once, so the
 * page's info can show it. For that reason Execute first records the node's caption, file, range
 * and duration in saved_, and Restore puts them back when the dialog is cancelled or a store is
 * refused. On OK, FormCloseQuery checks the shown page, StorePage writes its remaining fields, and
 * Execute stores the label and descriptions last.
 */
#include "editor/dialogs/MyPropDlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <limits>

#include "editor/base/EditorSettings.h"
#include "editor/base/FormControls.h"
#include "media/MyAVICompress.h"
#include "media/MyAudioCodec.h"
#include "media/MyCommonParams.h"
#include "media/MyRegistry.h"
#include "media/WaveFormat.h"
#include "platform/Application.h"
#include "platform/Numbers.h"
#include "platform/Ui.h"
#include "project/MyAddOnNode.h"
#include "project/MyClipNode.h"
#include "project/MyGifNode.h"
#include "project/MyMovieNode.h"
#include "project/MyProjNode.h"
#include "project/MySoundNode.h"

namespace kv {

namespace {

const QString kMovieFilter = QStringLiteral("Movie (*.avi)");
// Each filter string holds its entries separated by ";;", the form the file dialogs take.
const QString kSoundFilter =
    QStringLiteral("All sound (*.avi *.wav);;Movie (*.avi);;PCM audio(*.wav) (*.wav)");
const QString kBitmapFilter = QStringLiteral(
    "Bitmap image (*.bmp *.jpg *.jpge *.gif);;BMP image (*.bmp);;Jpeg image (*.jpg *.jpeg);;"
    "Gif image (*.gif);;All files (*.*)");
const QString kGifFilter = QStringLiteral("GIF animation (*.gif);;All files (*.*)");
const QString kSubProjectFilter = QStringLiteral("Project file (*.mpr)");
// The order is the order of cbSoundSampling's items: index 0 holds 48000 and index 3 holds 11025.
// LoadProject's switch and EditedProject's lookup both rely on it.
const int kSamplingRates[4] = {48000, 44100, 22050, 11025};

// Indexed by Page, so the entries must follow the enum's order and there must be pgCount of them;
// each becomes its page's object name.
const QString kPageNames[TPropDlg::pgCount] = {
    QStringLiteral("Project"),       QStringLiteral("Folder"),
    QStringLiteral("Movie"),         QStringLiteral("External Bitmap"),
    QStringLiteral("External Text"), QStringLiteral("Transitions"),
    QStringLiteral("Blank"),         QStringLiteral("BitmapClip"),
    QStringLiteral("SubProject"),    QStringLiteral("GifAnim"),
    QStringLiteral("GifFrame"),      QStringLiteral("Common")};

// File names are shown read-only: they change only through the page's Set button.
QLineEdit* readOnlyEdit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  e->setReadOnly(true);
  return e;
}

// The info memos are read-only, with a scroll bar kept in place. The Monospace hint lets a system
// without Courier New still pick a fixed-width font.
QPlainTextEdit* aboutMemo(QWidget* parent, const char* name) {
  auto* m = new QPlainTextEdit(parent);
  m->setObjectName(QString::fromLatin1(name));
  m->setReadOnly(true);
  m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont f(QStringLiteral("Courier New"));
  f.setStyleHint(QFont::Monospace);
  m->setFont(f);
  return m;
}

QPushButton* setButton(QWidget* parent, const char* name) {
  auto* b = new QPushButton(QStringLiteral("Set"), parent);
  b->setObjectName(QString::fromLatin1(name));
  return b;
}

// A "Filename" box: the read-only name and its Set button.
QGroupBox* fileBox(QWidget* parent, const QString& caption, QLineEdit* edit, QPushButton* button) {
  // The edit and button arrive parented to the page; they are moved into the box so the box's row
  // lays them out and owns them.
  auto* box = new QGroupBox(caption, parent);
  auto* row = new QHBoxLayout(box);
  edit->setParent(box);
  button->setParent(box);
  row->addWidget(edit, 1);
  row->addWidget(button);
  return box;
}

// The file's name with its Set button in a box at the top of page; the page's layout.
QVBoxLayout* fileRow(QWidget* page, const QString& caption, QLineEdit*& edit, const char* editName,
                     QPushButton*& button, const char* buttonName) {
  // Creates the page's own layout, so the page must not have one yet; callers add the rest of the
  // page to the returned layout.
  auto* v = new QVBoxLayout(page);
  edit = readOnlyEdit(page, editName);
  button = setButton(page, buttonName);
  v->addWidget(fileBox(page, caption, edit, button));
  return v;
}

QSpinBox* millisecondsBox(QWidget* parent, const char* name) {
  auto* s = new QSpinBox(parent);
  s->setObjectName(QString::fromLatin1(name));
  // Allowed lengths run from 100 ms to 10,000,000 ms, that is 0.1 s to 10,000 s, in steps of 100
  // ms. LoadPage's setValue clamps a node's length into this range.
  s->setRange(100, 10000000);
  s->setSingleStep(100);
  // No suffix is shown: the row's label names the unit.
  s->setSuffix(QString());
  return s;
}

QString withoutFolder(const QString& fileName) {
  // Keeps only the last part of the path, for example "clips/take1.avi" gives "take1.avi"; the
  // captions use this form.
  return QFileInfo(fileName).fileName();
}

// SideOfText's answer for a number beyond 32 bits.
constexpr int32_t kBeyond = std::numeric_limits<int32_t>::max();

// The file's path with links and dots resolved; the cleaned absolute path of a file not there.
QString canonicalPath(const QString& fileName) {
  // Spaces around a typed name are dropped before the path is resolved.
  const QFileInfo info(fileName.trimmed());
  const QString canonical = info.canonicalFilePath();
  // canonicalFilePath is empty for a file that does not exist, so an unsaved or missing path still
  // compares by its cleaned absolute form.
  return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

}  // namespace

TPropDlg::TPropDlg(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("PropDlg"));
  setWindowTitle(QStringLiteral("Property"));
  // Every page is built once here; Execute only fills, shows and hides what is already there.
  BuildControls();
}

TPropDlg::~TPropDlg() = default;

void TPropDlg::BuildControls() {
  // From top to bottom: the label box, the page stack, the descriptions box and the OK/Cancel row.
  auto* layout = new QVBoxLayout(this);
  auto* labelBox = new QGroupBox(QStringLiteral("Label"), this);
  auto* labelRow = new QHBoxLayout(labelBox);
  eObjectLabel = new QLineEdit(labelBox);
  eObjectLabel->setObjectName(QStringLiteral("eObjectLabel"));
  labelRow->addWidget(eObjectLabel);
  layout->addWidget(labelBox);

  Notebook1 = new QStackedWidget(this);
  Notebook1->setObjectName(QStringLiteral("Notebook1"));
  // The pages are added in enum order, so each page's stack index equals its Page value, and
  // Notebook1->widget(index) below finds it. Only the project, movie and clip pages are built
  // whole here; the others start empty and are filled in the blocks that follow.
  for (int i = 0; i < pgCount; ++i) {
    QWidget* page = nullptr;
    switch (i) {
      case pgProject:
        page = BuildProjectPage();
        break;
      case pgMovie:
        page = BuildMoviePage();
        break;
      case pgBitmapClip:
        page = BuildClipPage();
        break;
      default:
        page = new QWidget;
        break;
    }
    page->setObjectName(kPageNames[i]);
    Notebook1->addWidget(page);
  }
  // The smaller pages.
  {
    // The folder page has just a caption field.
    auto* page = Notebook1->widget(pgFolder);
    auto* form = new QFormLayout(page);
    eCaption = new QLineEdit(page);
    eCaption->setObjectName(QStringLiteral("eCaption"));
    form->addRow(QStringLiteral("Caption"), eCaption);
  }
  // The pages of a file: its name with the Set button, and what the file holds under them.
  const auto filePage = [this](Page index, const QString& caption, QLineEdit*& edit,
                               const char* editName, QPushButton*& button, const char* buttonName,
                               QPlainTextEdit** about, const char* aboutName) {
    // Builds a file page. A page that gets no info memo gets a stretch instead, so its file box
    // stays at the top.
    QWidget* page = Notebook1->widget(index);
    QVBoxLayout* v = fileRow(page, caption, edit, editName, button, buttonName);
    if (about) {
      *about = aboutMemo(page, aboutName);
      v->addWidget(*about, 1);
    } else {
      v->addStretch();
    }
  };
  // The bitmap page serves overlay kinds 1 and 4; LoadPage sets which filter its Set button
  // offers.
  filePage(pgBitmap, QStringLiteral("Filename"), EBitmapFilename, "EBitmapFilename",
           sbBitmapSetName, "sbBitmapSetName", &mBitmapAbout, "mBitmapAbout");
  filePage(pgSubProject, QStringLiteral("Sub-project filename"), eSubProjectFilename,
           "eSubProjectFilename", sbSubProject, "sbSubProject", nullptr, nullptr);
  filePage(pgGifAnim, QStringLiteral("Filename"), eGifAnimFilename, "eGifAnimFilename", sbGifAnim,
           "sbGifAnim", &mGifAnimAbout, "mGifAnimAbout");
  // A "Duration" box in milliseconds at the top of a page.
  const auto durationPage = [this](Page index, QSpinBox*& spin, const char* name) {
    // Each duration page gets its own layout here. The returned layout lets the caller add more
    // below the box.
    QWidget* page = Notebook1->widget(index);
    auto* v = new QVBoxLayout(page);
    auto* box = new QGroupBox(QStringLiteral("Duration"), page);
    auto* form = new QFormLayout(box);
    spin = millisecondsBox(box, name);
    form->addRow(QStringLiteral("Milliseconds"), spin);
    v->addWidget(box);
    return v;
  };
  // The transitions page holds only the duration, pushed to the top.
  durationPage(pgTransitions, seTransDuration, "seTransDuration")->addStretch();
  {
    QVBoxLayout* v = durationPage(pgBlank, seBlankDuration, "seBlankDuration");
    QWidget* page = Notebook1->widget(pgBlank);
    auto* colorBox = new QGroupBox(QStringLiteral("Color"), page);
    auto* row = new QHBoxLayout(colorBox);
    pBlankColor = new QFrame(colorBox);
    pBlankColor->setObjectName(QStringLiteral("pBlankColor"));
    pBlankColor->setFrameShape(QFrame::Box);
    pBlankColor->setMinimumSize(48, 24);
    pBlankColor->setAutoFillBackground(true);
    sbBlankColor = setButton(colorBox, "sbBlankColor");
    row->addWidget(pBlankColor);
    row->addWidget(sbBlankColor);
    row->addStretch();
    v->addWidget(colorBox);
    v->addStretch();
    // The swatch starts as 0xFFFFFF; LoadPage replaces it with the blank node's own color.
    SetBlankColor(0xFFFFFF);
  }
  {
    auto* page = Notebook1->widget(pgGifFrame);
    auto* v = new QVBoxLayout(page);
    auto* box = new QGroupBox(QStringLiteral("Number of frames"), page);
    auto* form = new QFormLayout(box);
    seGifFrameCount = new QSpinBox(box);
    seGifFrameCount->setObjectName(QStringLiteral("seGifFrameCount"));
    // From 1 to 999 frames, 10 until LoadPage sets the node's count.
    seGifFrameCount->setRange(1, 999);
    seGifFrameCount->setValue(10);
    // The spin box's inner line edit is made read-only, so the count changes only through the
    // arrows.
    seGifFrameCount->findChild<QLineEdit*>()->setReadOnly(true);
    form->addRow(QStringLiteral("Frames"), seGifFrameCount);
    v->addWidget(box);
    v->addStretch();
  }
  layout->addWidget(Notebook1, 1);

  auto* descBox = new QGroupBox(QStringLiteral("Descriptions"), this);
  auto* descRow = new QVBoxLayout(descBox);
  mDescriptions = new QPlainTextEdit(descBox);
  mDescriptions->setObjectName(QStringLiteral("mDescriptions"));
  mDescriptions->setMaximumHeight(80);
  descRow->addWidget(mDescriptions);
  layout->addWidget(descBox);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  bbOK = new QPushButton(QStringLiteral("OK"), this);
  bbOK->setObjectName(QStringLiteral("bbOK"));
  // Enter presses OK, which runs the same checks as a click.
  bbOK->setDefault(true);
  BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
  buttons->addWidget(bbOK);
  buttons->addWidget(BitBtn2);
  layout->addLayout(buttons);

  // Connects a signal to a member handler and runs the handler through guarded.
  const auto on = [this](auto* sender, auto signal, void (TPropDlg::*handler)()) {
    connect(sender, signal, this, [this, handler] { guarded([&] { (this->*handler)(); }); });
  };
  on(bbOK, &QPushButton::clicked, &TPropDlg::bbOKClick);
  // Cancel goes straight to reject, which marks the dialog cancelled so no check runs.
  connect(BitBtn2, &QPushButton::clicked, this, &TPropDlg::reject);
  on(sbMovieSet, &QPushButton::clicked, &TPropDlg::sbMovieSetClick);
  on(sbBitmapSetName, &QPushButton::clicked, &TPropDlg::sbBitmapSetNameClick);
  on(sbGifAnim, &QPushButton::clicked, &TPropDlg::sbGifAnimClick);
  on(sbBlankColor, &QPushButton::clicked, &TPropDlg::sbBlankColorClick);
  on(sbSubProject, &QPushButton::clicked, &TPropDlg::sbSubProjectClick);
  on(sbClipPathSet, &QPushButton::clicked, &TPropDlg::sbClipPathSetClick);
  on(sbSetVideoCompress, &QPushButton::clicked, &TPropDlg::sbSetVideoCompressClick);
  on(cbWithSound, &QCheckBox::clicked, &TPropDlg::cbWithSoundClick);
  // textEdited is emitted only for the user's typing, not for setText. So neither loading nor the
  // handlers' own corrections of the text call these handlers again.
  on(eProjFPS, &QLineEdit::textEdited, &TPropDlg::eProjFPSChange);
  on(eClipFPS, &QLineEdit::textEdited, &TPropDlg::eClipFPSChange);
  connect(eProjWidth, &QLineEdit::textEdited, this,
          [this] { guarded([&] { eProjSizeChange(eProjWidth); }); });
  connect(eProjHeight, &QLineEdit::textEdited, this,
          [this] { guarded([&] { eProjSizeChange(eProjHeight); }); });
  // currentIndexChanged is also emitted for changes made in code; LoadProject blocks this combo's
  // signals while it fills the list.
  connect(cbAudComp, &QComboBox::currentIndexChanged, this,
          [this] { guarded([&] { cbAudCompChange(); }); });
  // activated is emitted only when the user picks an entry, so LoadProject calls cbVidCompChange
  // itself after choosing the project's codec.
  connect(cbVidComp, &QComboBox::activated, this, [this] { guarded([&] { cbVidCompChange(); }); });
  // Any change of the sound controls after loading makes OK store the format they show.
  const auto soundEdited = [this] { soundEdited_ = true; };
  // These signals are emitted for changes made in code as well, so LoadProject clears soundEdited_
  // after its last change to these controls.
  connect(cbSoundSampling, &QComboBox::currentIndexChanged, this, soundEdited);
  connect(cbSoundBit, &QComboBox::currentIndexChanged, this, soundEdited);
  connect(cbStereo, &QCheckBox::toggled, this, soundEdited);
  connect(cbAudComp, &QComboBox::currentIndexChanged, this, soundEdited);
}

QWidget* TPropDlg::BuildProjectPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  auto* form = new QFormLayout;
  const auto edit = [page](const char* name) {
    auto* e = new QLineEdit(page);
    e->setObjectName(QString::fromLatin1(name));
    return e;
  };
  eProjWidth = edit("eProjWidth");
  eProjHeight = edit("eProjHeight");
  eProjFPS = edit("eProjFPS");
  form->addRow(QStringLiteral("Width"), eProjWidth);
  form->addRow(QStringLiteral("Height"), eProjHeight);
  form->addRow(QStringLiteral("FPS"), eProjFPS);
  v->addLayout(form);

  auto* sound = new QGroupBox(QStringLiteral("Sound settings"), page);
  sound->setObjectName(QStringLiteral("gbSound"));
  gbSound = sound;
  auto* soundForm = new QFormLayout(sound);
  cbSoundSampling = new QComboBox(sound);
  cbSoundSampling->setObjectName(QStringLiteral("cbSoundSampling"));
  // The item at index i is kSamplingRates[i].
  for (int rate : kSamplingRates) cbSoundSampling->addItem(QString::number(rate));
  cbSoundBit = new QComboBox(sound);
  cbSoundBit->setObjectName(QStringLiteral("cbSoundBit"));
  // Index 0 is 8 bits and index 1 is 16; LoadProject and EditedProject convert through bits / 8 -
  // 1.
  cbSoundBit->addItems({QStringLiteral("8  bit"), QStringLiteral("16 bit")});
  cbStereo = new QCheckBox(QStringLiteral("Stereo"), sound);
  cbStereo->setObjectName(QStringLiteral("cbStereo"));
  soundForm->addRow(QStringLiteral("Sampling"), cbSoundSampling);
  soundForm->addRow(QStringLiteral("Bits per sample"), cbSoundBit);
  soundForm->addRow(cbStereo);
  cbWithSound = new QCheckBox(QStringLiteral("Export sound"), page);
  cbWithSound->setObjectName(QStringLiteral("cbWithSound"));
  // Checked until LoadProject sets the project's choice.
  cbWithSound->setChecked(true);
  v->addWidget(cbWithSound);
  // The sound box is kept in gbSound. cbWithSoundClick enables or disables it, and cbAudCompChange
  // shows or hides it.
  v->addWidget(sound);

  auto* audio = new QGroupBox(QStringLiteral("Audio compression"), page);
  auto* audioRow = new QHBoxLayout(audio);
  cbAudComp = new QComboBox(audio);
  cbAudComp->setObjectName(QStringLiteral("cbAudComp"));
  audioRow->addWidget(cbAudComp, 1);
  v->addWidget(audio);
  auto* video = new QGroupBox(QStringLiteral("Video compression"), page);
  auto* videoRow = new QHBoxLayout(video);
  cbVidComp = new QComboBox(video);
  cbVidComp->setObjectName(QStringLiteral("cbVidComp"));
  sbSetVideoCompress = setButton(video, "sbSetVideoCompress");
  videoRow->addWidget(cbVidComp, 1);
  videoRow->addWidget(sbSetVideoCompress);
  v->addWidget(video);
  v->addStretch();
  return page;
}

QWidget* TPropDlg::BuildMoviePage() {
  // Movie, sound and movie-overlay nodes all use this page. LoadPage shows or hides the audio box
  // and the warp slider to suit each kind.
  auto* page = new QWidget;
  QVBoxLayout* v = fileRow(page, QStringLiteral("Filename"), eMovieFilename, "eMovieFilename",
                           sbMovieSet, "sbMovieSet");
  mMovieAbout = aboutMemo(page, "mMovieAbout");
  v->addWidget(mMovieAbout, 1);
  cbMovieUseAudio = new QCheckBox(QStringLiteral("Enable audio"), page);
  cbMovieUseAudio->setObjectName(QStringLiteral("cbMovieUseAudio"));
  v->addWidget(cbMovieUseAudio);
  WarpTrack1 = new QSlider(Qt::Horizontal, page);
  WarpTrack1->setObjectName(QStringLiteral("WarpTrack1"));
  // Positions 1 to 21; the middle one, 11, leaves the speed as it is (see LoadWarp and StoreWarp).
  WarpTrack1->setRange(1, 21);
  WarpTrack1->setValue(11);
  WarpTrack1->setTickPosition(QSlider::TicksAbove);
  lbWarp = new QLabel(QStringLiteral("slower                      v                       faster"),
                      page);
  lbWarp->setObjectName(QStringLiteral("lbWarp"));
  v->addWidget(WarpTrack1);
  v->addWidget(lbWarp);
  return page;
}

QWidget* TPropDlg::BuildClipPage() {
  auto* page = new QWidget;
  // The clip page shows the picture folder, the rate and the clip's info memo.
  QVBoxLayout* v = fileRow(page, QStringLiteral("Path"), eClipBitmap, "eClipBitmap", sbClipPathSet,
                           "sbClipPathSet");
  auto* form = new QFormLayout;
  eClipFPS = new QLineEdit(page);
  eClipFPS->setObjectName(QStringLiteral("eClipFPS"));
  form->addRow(QStringLiteral("Number of image to display per second"), eClipFPS);
  v->addLayout(form);
  MemoClip = aboutMemo(page, "MemoClip");
  v->addWidget(MemoClip, 1);
  cbOnionSkin = new QCheckBox(QStringLiteral("Onion skin"), page);
  cbOnionSkin->setObjectName(QStringLiteral("cbOnionSkin"));
  v->addWidget(cbOnionSkin);
  return page;
}

int TPropDlg::CurrentPage() const {
  // The page LoadPage chose, so FormCloseQuery applies the checks of the page that is shown.
  return Notebook1->currentIndex();
}

// ---- Running

bool TPropDlg::Execute(TTreeNodeData* node, TProjectNode* project) {
  // With no node nothing is shown or changed.
  if (!node) return false;
  node_ = node;
  project_ = project;
  cancelled_ = false;
  checked_ = false;
  // saved_ starts from a default value on each run, so no field is left over from a node shown
  // before.
  saved_ = Saved();
  saved_.Caption = node->TreeNode ? node->TreeNode->text() : QString();
  saved_.FileName = node->FileName;
  saved_.UserDuration = node->UserDuration;
  // Only nodes whose RangeOf gives a range have one saved, and Restore puts back only such a
  // range.
  if (const TPartialInfo* range = RangeOf(node)) saved_.Range = *range;

  eObjectLabel->setText(node->GetCaption());
  mDescriptions->setPlainText(node->Strings.join(QLatin1Char('\n')));
  // Hidden for every node; LoadPage shows the slider only for a warp node, and sbMovieSetClick
  // tests isHidden to know whether there is one.
  WarpTrack1->hide();
  lbWarp->hide();
  // LoadPage fills the page for the node and returns its index.
  Notebook1->setCurrentIndex(LoadPage());

  int result = ui().execModal(*this);
  // A dialog closed with OK has passed its checks; one answered OK otherwise is checked now.
  if (result == mrOk && !cancelled_ && !checked_ && !FormCloseQuery()) result = mrCancel;
  // Cancel, the close box, and an OK whose late check failed all undo what the Set buttons did and
  // return false.
  if (result != mrOk || cancelled_) {
    Restore();
    return false;
  }
  // When the store is refused, the label and descriptions are not stored either.
  if (!StorePage()) return false;
  QString label = eObjectLabel->text().trimmed();
  // A node without a name string (any but an effect) gets the bare note, not one after a colon.
  if (label.isEmpty())
    label = node->Name.isEmpty() ? QStringLiteral("<No label>")
                                 : node->Name + QStringLiteral(":<No label>");
  // For example, an empty label box on a node whose Name is "Fade" gives "Fade:<No label>".
  node->SetCaption(label);
  node->Strings = mDescriptions->toPlainText().split(QLatin1Char('\n'));
  // Splitting an empty text gives one empty line, so empty descriptions are stored as no lines at
  // all.
  if (mDescriptions->toPlainText().isEmpty()) node->Strings.clear();
  return true;
}

void TPropDlg::bbOKClick() {
  // A failed check has shown its message; the dialog stays open for a correction.
  if (!FormCloseQuery()) return;
  // The mark stops Execute from running the same checks a second time after the dialog closes.
  checked_ = true;
  done(mrOk);
}

void TPropDlg::reject() {
  // Cancel, Escape and the close box alike: no checks, everything put back.
  cancelled_ = true;
  QDialog::reject();
}

void TPropDlg::closeEvent(QCloseEvent* e) {
  // Closing the window counts as a cancel too.
  cancelled_ = true;
  QDialog::closeEvent(e);
}

// ---- Loading and storing the pages

int TPropDlg::LoadPage() {
  // The casts are tested in this order and the first match decides the page. The page index
  // returned is shown as Notebook1's current page.
  TTreeNodeData* node = node_;
  if (auto* project = dynamic_cast<TProjectNode*>(node)) {
    (void)project;
    LoadProject();
    return pgProject;
  }
  if (auto* sub = dynamic_cast<TSubProjectNode*>(node)) {
    eSubProjectFilename->setText(sub->FileName);
    return pgSubProject;
  }
  if (dynamic_cast<TUserFolder*>(node) || dynamic_cast<TQueueFolder*>(node)) {
    eCaption->setText(node->GetCaption());
    return pgFolder;
  }
  if (auto* movie = dynamic_cast<TMovieNode*>(node)) {
    eMovieFilename->setText(movie->FileName);
    cbMovieUseAudio->show();
    LoadMovieAudio(movie);
    FillInfo(mMovieAbout);
    if (dynamic_cast<TWarpNode*>(movie)) {
      WarpTrack1->show();
      lbWarp->show();
      LoadWarp();
      cbMovieUseAudio->hide();
      cbMovieUseAudio->setChecked(false);
    }
    // OK is enabled only when the name is of an existing file; sbMovieSetClick updates this after
    // each choice.
    bbOK->setEnabled(QFileInfo(eMovieFilename->text()).isFile());
    return pgMovie;
  }
  // A sound node uses the movie page without the audio box.
  if (dynamic_cast<TCustomSoundNode*>(node)) {
    eMovieFilename->setText(node->FileName);
    cbMovieUseAudio->hide();
    FillInfo(mMovieAbout);
    bbOK->setEnabled(QFileInfo(eMovieFilename->text()).isFile());
    return pgMovie;
  }
  if (dynamic_cast<TFilterNode*>(node)) return pgCommon;
  if (auto* trans = dynamic_cast<TTransNode*>(node)) {
    // Seconds to milliseconds: 1.5 gives 1500. The value read back after setValue is the clamped
    // one, so 0.05 s shows as 100 and counts as unchanged when OK is pressed with it untouched.
    seTransDuration->setValue(Round(trans->UserDuration * 1000));
    transLoaded_ = seTransDuration->value();
    return pgTransitions;
  }
  if (auto* blank = dynamic_cast<TBlankNode*>(node)) {
    seBlankDuration->setValue(Round(blank->UserDuration * 1000));
    blankLoaded_ = seBlankDuration->value();
    SetBlankColor(blank->BackColor);
    return pgBlank;
  }
  if (auto* clip = dynamic_cast<TClipNode*>(node)) {
    // Saved before the rate of 0 is replaced by 24, so Cancel puts back the 0.
    saved_.ClipRate = clip->SourceFPS;
    saved_.ClipFolder = clip->PictureFolder;
    saved_.OnionSkin = clip->KeyedSequence;
    if (clip->SourceFPS == 0) clip->SetSourceFPS(24.0);
    eClipBitmap->setText(clip->PictureFolder);
    // Up to 12 significant digits, for example 23.976 shows as "23.976".
    eClipFPS->setText(QString::number(double(clip->SourceFPS), 'g', 12));
    cbOnionSkin->setChecked(clip->KeyedSequence);
    FillClipMemo();
    return pgBitmapClip;
  }
  if (auto* gif = dynamic_cast<TGifAnimNode*>(node)) {
    eGifAnimFilename->setText(gif->FileName);
    FillInfo(mGifAnimAbout);
    return pgGifAnim;
  }
  if (auto* frames = dynamic_cast<TGifFrameNode*>(node)) {
    seGifFrameCount->setValue(frames->GetFrameCount());
    return pgGifFrame;
  }
  // Kinds 1 and 4 share the bitmap page and differ only in the filter the Set button offers. Kind
  // 3 uses the movie page with its audio box unchecked and disabled. Kind 2 and any other kind
  // load nothing more.
  if (auto* overlay = dynamic_cast<TOverlayNode*>(node)) {
    switch (overlay->GetSourceKind()) {
      case 1:
        bitmapFilter_ = kBitmapFilter;
        EBitmapFilename->setText(overlay->FileName);
        FillInfo(mBitmapAbout);
        return pgBitmap;
      case 2:
        return pgText;
      case 3:
        eMovieFilename->setText(overlay->FileName);
        cbMovieUseAudio->show();
        cbMovieUseAudio->setChecked(false);
        cbMovieUseAudio->setEnabled(false);
        FillInfo(mMovieAbout);
        bbOK->setEnabled(QFileInfo(eMovieFilename->text()).isFile());
        return pgMovie;
      case 4:
        bitmapFilter_ = kGifFilter;
        EBitmapFilename->setText(overlay->FileName);
        FillInfo(mBitmapAbout);
        return pgBitmap;
      default:
        return pgCommon;
    }
  }
  return pgCommon;
}

bool TPropDlg::StorePage() {
  TTreeNodeData* node = node_;
  if (dynamic_cast<TProjectNode*>(node)) {
    // The copy of the settings that the page edited goes to the project.
    StoreProject();
    return true;
  }
  if (auto* sub = dynamic_cast<TSubProjectNode*>(node)) {
    // A file name is set only when it changed, so an unchanged sub-project is not loaded again.
    if (eSubProjectFilename->text() != sub->FileName) sub->SetFileName(eSubProjectFilename->text());
    // A file that would nest too deep here, or bring more than the project may hold, is not
    // taken: the node keeps the one it had.
    if (sub->NestedTooDeep || sub->OverLimit) {
      Restore();
      return false;
    }
    return true;
  }
  if (dynamic_cast<TUserFolder*>(node) || dynamic_cast<TQueueFolder*>(node)) {
    // Takes the folder page's caption field.
    node->SetCaption(eCaption->text());
    return true;
  }
  if (auto* movie = dynamic_cast<TMovieNode*>(node)) {
    // A file without sound leaves the clip's choice as it was.
    if (cbMovieUseAudio->isEnabled()) movie->UseAudio = cbMovieUseAudio->isChecked();
    if (dynamic_cast<TWarpNode*>(movie)) StoreWarp();
    return true;
  }
  // A sound node already took its file through the Set button; an empty name refuses the store.
  if (dynamic_cast<TCustomSoundNode*>(node)) return !node->FileName.isEmpty();
  if (auto* trans = dynamic_cast<TTransNode*>(node)) {
    // An unchanged length keeps its own precision.
    if (seTransDuration->value() != transLoaded_)
      trans->UserDuration = Extended(seTransDuration->value()) / 1000;
    return true;
  }
  if (auto* blank = dynamic_cast<TBlankNode*>(node)) {
    if (seBlankDuration->value() != blankLoaded_)
      blank->UserDuration = Extended(seBlankDuration->value()) / 1000;
    // The color is stored whether or not it was changed.
    blank->BackColor = blankColor_;
    return true;
  }
  if (auto* clip = dynamic_cast<TClipNode*>(node)) {
    // Read with the C locale, so "." is the decimal point whatever the system's locale.
    clip->SetSourceFPS(QLocale::c().toDouble(eClipFPS->text().trimmed()));
    clip->SetPictureSource(eClipBitmap->text());
    clip->KeyedSequence = cbOnionSkin->isChecked();
    // A folder newly chosen says once which of its pictures would show black, and why.
    if (eClipBitmap->text() != saved_.ClipFolder) {
      const QString refused = clip->RefusedPictures();
      if (!refused.isEmpty()) ui().showMessage(refused);
    }
    return true;
  }
  if (dynamic_cast<TGifAnimNode*>(node)) return !node->FileName.isEmpty();
  if (auto* frames = dynamic_cast<TGifFrameNode*>(node)) {
    // The frame count is set from the spin box every time.
    frames->SetFrameCount(seGifFrameCount->value());
    return true;
  }
  if (auto* overlay = dynamic_cast<TOverlayNode*>(node)) {
    const uint8_t kind = overlay->GetSourceKind();
    // Only kinds 1 and 4 have a file box. Their Set button has already given the node the file, so
    // the names usually match here.
    if ((kind == 1 || kind == 4) && EBitmapFilename->text() != overlay->FileName)
      overlay->SetFileName(EBitmapFilename->text());
    return true;
  }
  return true;
}

void TPropDlg::Restore() {
  // Undoes what the Set buttons and the live rate edit did to the node, using the values Execute
  // and LoadPage saved.
  TTreeNodeData* node = node_;
  // The project page edits a copy of the settings: nothing of the project changed.
  if (dynamic_cast<TProjectNode*>(node)) return;
  if (auto* clip = dynamic_cast<TClipNode*>(node)) {
    // Puts back the rate from before LoadPage's default of 24 and any live edit.
    clip->SourceFPS = saved_.ClipRate;
    // The folder is loaded again only when it changed.
    if (clip->PictureFolder != saved_.ClipFolder) clip->SetPictureSource(saved_.ClipFolder);
    clip->KeyedSequence = saved_.OnionSkin;
  }
  if (node->FileName != saved_.FileName) {
    if (!saved_.FileName.isEmpty()) {
      node->SetFileName(saved_.FileName);
    } else {
      // The node had no file: it has none again. A clip lets go of the reader it took, which
      // other clips of that file share, and has an unopened one of its own as before.
      node->FileName.clear();
      if (auto* overlay = dynamic_cast<TOverlayNode*>(node))
        if (TCustomOverlay* effect = overlay->Overlay()) effect->FileName.clear();
      if (auto* movie = dynamic_cast<TMovieNode*>(node)) movie->DropFile();
    }
  }
  // Puts back the range too, so mark-in and mark-out released by sbMovieSetClick return.
  if (TPartialInfo* range = RangeOf(node)) *range = saved_.Range;
  node->UserDuration = saved_.UserDuration;
  // The project is asked to refresh once the node's file, range and duration are back.
  if (project_) project_->Refresh();
  // sbMovieSetClick renames the node when a file is chosen; the caption from before the dialog
  // comes back.
  if (node->TreeNode && node->TreeNode->text() != saved_.Caption)
    node->TreeNode->setText(saved_.Caption);
}

// ---- The project page

void TPropDlg::LoadProject() {
  // Execute may give no project; then the node itself is taken as the project.
  TProjectNode* p = project_ ? project_ : dynamic_cast<TProjectNode*>(node_);
  project_ = p;
  // A copy: the controls edit it and the project's own settings stay as they are until
  // StoreProject.
  projectSettings_ = p->OutputSettings();
  const TOutputSettings& s = projectSettings_;
  eProjWidth->setText(QString::number(s.Width));
  eProjHeight->setText(QString::number(s.Height));
  eProjFPS->setText(QString::number(double(s.FPS), 'g', 12));
  cbWithSound->setChecked(s.WithSound);
  // Run by hand so the sound box starts enabled or disabled to match the check box.
  cbWithSoundClick();

  cbVidComp->clear();
  // Without a compressor the codec list stays empty with no entry chosen, and EditedProject keeps
  // the loaded handler.
  if (p->AviCompress) {
    QStringList codecs;
    p->AviCompress->FillCodecList(codecs);
    cbVidComp->addItems(codecs);
    cbVidComp->setCurrentIndex(p->AviCompress->IndexOf(s.VideoHandler));
  }
  // cbVidComp's handler runs only on the user's pick, so the Set button is enabled or disabled
  // here for the loaded codec.
  cbVidCompChange();

  const uint32_t rate = s.AudioFormat.samplesPerSec();
  switch (rate) {
    case 48000:
      cbSoundSampling->setCurrentIndex(0);
      break;
    case 44100:
    // A rate of 0 shows as 44100.
    case 0:
      cbSoundSampling->setCurrentIndex(1);
      break;
    case 22050:
      cbSoundSampling->setCurrentIndex(2);
      break;
    case 11025:
      cbSoundSampling->setCurrentIndex(3);
      break;
    default:
      // An unlisted rate with format tag 1 goes to an end of the list: 96000 shows as 48000, while
      // 32000 shows as 11025. With another tag, the shown rate is not changed.
      if (s.AudioFormat.formatTag() == 1) cbSoundSampling->setCurrentIndex(rate > 48000 ? 0 : 3);
      break;
  }
  // Bits per sample to index: 8 gives 0, 16 gives 1, and 24 gives 2, clamped to 1.
  cbSoundBit->setCurrentIndex(std::clamp(s.AudioFormat.bitsPerSample() / 8 - 1, 0, 1));
  cbStereo->setChecked(s.AudioFormat.channels() > 1);

  QStringList tags;
  audioTags_.clear();
  // With signals blocked, clearing and filling the list does not call cbAudCompChange or mark the
  // sound as edited; cbAudCompChange runs once after the list is complete.
  cbAudComp->blockSignals(true);
  cbAudComp->clear();
  // Fills the shown names and audioTags_ side by side, so an item's index is also its tag's index.
  if (p->AudioCodec) p->AudioCodec->FillFormatTagList(tags, audioTags_);
  cbAudComp->addItems(tags);
  const int chosen = int(audioTags_.indexOf(s.AudioFormatTag));
  // A tag not in the list shows as the first entry.
  cbAudComp->setCurrentIndex(chosen >= 0 ? chosen : 0);
  cbAudComp->blockSignals(false);
  cbAudCompChange();
  // Every change made above counts as loading, not as an edit.
  soundEdited_ = false;
}

TOutputSettings TPropDlg::EditedProject() const {
  // Starts from the loaded copy, so any setting not on this page keeps its loaded value.
  TOutputSettings s = projectSettings_;
  // A number too long for 32 bits comes back as kBeyond, which FormCloseQuery's Check then sees.
  s.Width = SideOfText(eProjWidth->text());
  s.Height = SideOfText(eProjHeight->text());
  s.FPS = RateOfText(eProjFPS->text());
  const TAviCompress* compress = project_ ? project_->AviCompress.get() : nullptr;
  const int codec = cbVidComp->currentIndex();
  // A codec is taken only for an index inside the compressor's list; with no entry chosen the
  // handler and name stay as loaded.
  if (compress && codec >= 0 && size_t(codec) < compress->Codecs().size()) {
    s.VideoHandler = compress->HandlerAt(codec);
    s.VideoCodecName = compress->Codecs()[size_t(codec)].Description;
  }
  s.WithSound = cbWithSound->isChecked();
  // The page shows four rates, two depths and no format of a compressed tag: left as loaded, its
  // sound controls keep the project's format block and tag as they are rather than the nearest
  // format they can show.
  if (!soundEdited_) return s;
  const int tagIndex = cbAudComp->currentIndex();
  // An index outside the tag list falls back to tag 1.
  s.AudioFormatTag = tagIndex >= 0 && tagIndex < audioTags_.size() ? audioTags_[tagIndex] : 1;
  TFormatBlock block;
  if (s.AudioFormatTag == 1) {
    const uint16_t channels = cbStereo->isChecked() ? 2 : 1;
    const uint32_t rate =
        uint32_t(kSamplingRates[std::clamp(cbSoundSampling->currentIndex(), 0, 3)]);
    const uint16_t bits = cbSoundBit->currentIndex() == 0 ? 8 : 16;
    // Bytes per sample frame: 16 bits in stereo give 2 * 2 = 4, and at 44100 the bytes per second
    // are 4 * 44100 = 176400.
    const uint16_t align = uint16_t(bits / 8 * channels);
    block.setFormatTag(1);
    block.setChannels(channels);
    block.setSamplesPerSec(rate);
    block.setBitsPerSample(bits);
    block.setBlockAlign(align);
    block.setAvgBytesPerSec(uint32_t(align) * rate);
    block.setCbSize(0);
  } else {
    // For any other tag the page builds no block of its own; InitPcmFormat is given 44100, 2 and
    // 16.
    InitPcmFormat(block, 44100, 2, 16);
  }
  s.AudioFormat = block;
  return s;
}

void TPropDlg::StoreProject() {
  project_->SetOutputSettings(EditedProject());
}

void TPropDlg::eProjSizeChange(QLineEdit* edit) {
  QString digits;
  // Only digits are kept, so "12a0" becomes "120".
  for (const QChar c : edit->text())
    if (c.isDigit()) digits += c;
  // A number too long for any size stays as typed; the closing check names it.
  const int32_t v = SideOfText(digits);
  // The number's own text drops leading zeros: "0640" shows as "640".
  const QString text = v >= 0 && v < kBeyond ? QString::number(v) : digits;
  // The text is rewritten only when it differs, so plain typing is left untouched.
  if (text != edit->text()) edit->setText(text);
}

void TPropDlg::eProjFPSChange() {
  // The rate text is cleaned by CleanNumberText and written back only when that changes it.
  const QString clean = CleanNumberText(eProjFPS->text(), 2, true);
  if (clean != eProjFPS->text()) eProjFPS->setText(clean);
}

void TPropDlg::cbWithSoundClick() {
  // The whole sound box follows the export check box.
  EnableControls(gbSound, cbWithSound->isChecked());
}

void TPropDlg::cbAudCompChange() {
  // The sound box shows only for the first entry of the tag list; any other entry hides it.
  const bool pcm = cbAudComp->currentIndex() == 0;
  gbSound->setVisible(pcm);
  // A shown box always has a sampling rate chosen.
  if (pcm && cbSoundSampling->currentIndex() < 0) cbSoundSampling->setCurrentIndex(0);
}

void TPropDlg::cbVidCompChange() {
  const TAviCompress* compress = project_ ? project_->AviCompress.get() : nullptr;
  const int index = cbVidComp->currentIndex();
  // Set is enabled only for an entry after the first whose handler CanConfigureCodec accepts, and
  // only when a compressor exists.
  sbSetVideoCompress->setEnabled(compress && index > 0 &&
                                 TAviCompress::CanConfigureCodec(compress->HandlerAt(index)));
}

void TPropDlg::sbSetVideoCompressClick() {
  // The codec's own settings are opened with this dialog as their parent.
  if (project_ && project_->AviCompress)
    TAviCompress::ConfigureCodec(project_->AviCompress->HandlerAt(cbVidComp->currentIndex()), this);
}

// ---- The warp slider

void TPropDlg::LoadWarp() {
  auto* warp = dynamic_cast<TWarpNode*>(node_);
  const Extended source = warp->GetSourceDuration();
  const Extended duration = warp->GetDuration();
  // ratio is source length over shown length; a shown length of 0 counts as unchanged.
  const Extended ratio = duration == 0 ? 1.0L : source / duration;
  int position;
  // A ratio of 1 gives 11. Ratios below 1 give ten times the ratio, so 0.5 gives 5. Ratios above 1
  // give the ratio plus 10, so 3 gives 13. Anything over 100 gives 21.
  if (ratio == 1.0L)
    position = 11;
  else if (ratio < 1)
    position = Round(ratio * 10);
  else
    position = ratio > 100 ? 21 : Round(ratio) + 10;
  // Clamped to the slider's range: a ratio of 20 gives 30 and shows as 21, and 0.04 gives 0 and
  // shows as 1.
  WarpTrack1->setValue(std::clamp(position, 1, 21));
  // Kept so StoreWarp can tell whether the user moved the slider.
  warpLoaded_ = WarpTrack1->value();
}

void TPropDlg::StoreWarp() {
  auto* warp = dynamic_cast<TWarpNode*>(node_);
  // Left where it was loaded, the slider keeps the length as it is.
  if (WarpTrack1->value() == warpLoaded_) return;
  const Extended ms = warp->GetSourceDuration() * 1000;
  const int position = WarpTrack1->value();
  Extended d;
  // The inverse of LoadWarp. For a 10 s source (10000 ms), position 11 keeps 10000 ms, position 13
  // gives 10000 / 3 = 3333 ms, and position 5 gives 10000 / 0.5 = 20000 ms.
  if (position == 11)
    d = ms;
  else if (position > 11)
    d = ms / (position - 10);
  else
    d = ms / (Extended(position) / 10);
  warp->DurationMs = Round(d);
}

// ---- The pages' buttons

void TPropDlg::FillInfo(QPlainTextEdit* memo) {
  QStringList lines;
  // The lines come from the node, so after a new file the memo shows that file's info.
  node_->GetInfo(lines);
  memo->setPlainText(lines.join(QLatin1Char('\n')));
  QTextCursor start = memo->textCursor();
  // The cursor goes back to the start so the memo shows its first lines.
  start.movePosition(QTextCursor::Start);
  memo->setTextCursor(start);
}

void TPropDlg::LoadMovieAudio(TMovieNode* movie) {
  // Without a reader, or with a reader that has no audio, the box is disabled and unchecked, and
  // StorePage then leaves UseAudio as it was.
  const bool sound = movie->Reader && movie->Reader->HasAudio();
  cbMovieUseAudio->setEnabled(sound);
  cbMovieUseAudio->setChecked(sound && movie->UseAudio);
}

void TPropDlg::sbMovieSetClick() {
  auto* master = dynamic_cast<TMasterNode*>(node_);
  // A master node with a mark-in or mark-out set asks first; declining changes nothing. Once
  // accepted, the range stays released even if the file dialog is then cancelled, until Restore
  // brings it back on Cancel.
  if (master && (!master->Range.FromStart || !master->Range.ToEnd)) {
    if (ui().messageBox(QStringLiteral("The Mark-in and/or Mark-out of ") + node_->GetCaption() +
                            QStringLiteral(" will be released. Continue?"),
                        QStringLiteral("Confirmation"), MsgButtons::OkCancel,
                        MsgType::Question) != mrOk)
      return;
    master->Range.FromStart = true;
    master->Range.ToEnd = true;
  }
  const bool sound = dynamic_cast<TCustomSoundNode*>(node_) != nullptr;
  const bool movie = dynamic_cast<TMovieNode*>(node_) != nullptr;
  const bool overlay = dynamic_cast<TOverlayNode*>(node_) != nullptr;
  FileDialogOptions options;
  options.fileName = eMovieFilename->text();
  options.filter = QStringLiteral("???");
  options.caption = QStringLiteral("Select Movie ???");
  if (movie || overlay) {
    // A movie node with no file starts the file dialog from the last movie file chosen; an overlay
    // does not.
    if (movie && options.fileName.isEmpty())
      options.fileName = MyRegistry().ReadString(kSecRecents, kValMovieFile, QString());
    options.filter = kMovieFilter;
    options.caption = QStringLiteral("Select Movie");
  } else if (sound) {
    if (options.fileName.isEmpty())
      options.fileName = MyRegistry().ReadString(kSecRecents, kValSoundFile, QString());
    options.filter = kSoundFilter;
    options.caption = QStringLiteral("Select sound file");
  }
  QString file = options.fileName;
  // A cancelled file dialog changes nothing more.
  if (!ui().openFileName(options, file)) return;
  eMovieFilename->setText(file);
  bbOK->setEnabled(QFileInfo(file).isFile());
  // Each kind keeps its own last file.
  if (movie) MyRegistry().WriteString(kSecRecents, kValMovieFile, file);
  if (sound) MyRegistry().WriteString(kSecRecents, kValSoundFile, file);
  // The caption becomes the prefix plus the file's name, for example "Movie: take1.avi". With no
  // prefix, the name is added to the caption as it was.
  const QString prefix = movie     ? QStringLiteral("Movie: ")
                         : sound   ? QStringLiteral("Sound: ")
                         : overlay ? node_->Name + QStringLiteral(": ")
                                   : QString();
  if (!prefix.isEmpty()) node_->SetCaption(prefix);
  node_->SetCaption(node_->GetCaption() + withoutFolder(file));
  // OK stores the label box: it shows the caption the file gave, for the user to change.
  eObjectLabel->setText(node_->GetCaption());
  {
    // The node takes the file under a busy cursor, and the info memo then shows what the new file
    // holds.
    BusyCursor busy;
    node_->SetFileName(file);
    FillInfo(mMovieAbout);
  }
  // Only a movie node whose audio box shows, so not a warp node, has the box set again for the new
  // file.
  if (auto* clip = dynamic_cast<TMovieNode*>(node_); clip && !cbMovieUseAudio->isHidden())
    LoadMovieAudio(clip);
  // A new file starts the warp slider in the middle. StoreWarp still applies it when warpLoaded_
  // was elsewhere.
  if (!WarpTrack1->isHidden()) WarpTrack1->setValue(11);
}

void TPropDlg::sbBitmapSetNameClick() {
  FileDialogOptions options;
  options.caption = QStringLiteral("Open");
  // LoadPage sets the filter by overlay kind; the bitmap filter is used when none was set.
  options.filter = bitmapFilter_.isEmpty() ? kBitmapFilter : bitmapFilter_;
  options.fileName = EBitmapFilename->text();
  if (options.fileName.isEmpty())
    options.fileName =
        MyRegistry().ReadString(kSecRecents, QStringLiteral("Bitmap file"), QString());
  QString file = options.fileName;
  if (!ui().openFileName(options, file)) return;
  EBitmapFilename->setText(file);
  // The node takes the file at once so the memo can show it; Cancel puts the old one back through
  // Restore.
  node_->SetFileName(file);
  MyRegistry().WriteString(kSecRecents, QStringLiteral("Bitmap file"), EBitmapFilename->text());
  FillInfo(mBitmapAbout);
}

void TPropDlg::sbGifAnimClick() {
  FileDialogOptions options;
  options.caption = QStringLiteral("Open");
  // The GIF page's Set button offers the bitmap filter, whose entries include *.gif.
  options.filter = kBitmapFilter;
  options.fileName = eGifAnimFilename->text();
  if (options.fileName.isEmpty())
    options.fileName =
        MyRegistry().ReadString(kSecRecents, QStringLiteral("Gif animation"), QString());
  QString file = options.fileName;
  if (!ui().openFileName(options, file)) return;
  eGifAnimFilename->setText(file);
  // As with the bitmap page, the node takes the file at once and Restore undoes it on Cancel.
  node_->SetFileName(file);
  MyRegistry().WriteString(kSecRecents, QStringLiteral("Gif animation"), eGifAnimFilename->text());
  FillInfo(mGifAnimAbout);
}

void TPropDlg::SetBlankColor(TColor color) {
  // The color is kept for StorePage and painted on the swatch.
  blankColor_ = color;
  setPanelColor(pBlankColor, color);
}

void TPropDlg::sbBlankColorClick() {
  TColor color = blankColor_;
  // The picker starts from the color shown; a cancelled pick leaves it.
  if (ui().pickColor(color)) SetBlankColor(color);
}

void TPropDlg::sbSubProjectClick() {
  FileDialogOptions options;
  options.caption = QStringLiteral("Open");
  options.filter = kSubProjectFilter;
  options.fileName = eSubProjectFilename->text();
  QString file = options.fileName;
  if (!ui().openFileName(options, file)) return;
  const QString own = project_ ? project_->FileName : QString();
  // Paths are compared once resolved, so a link or a "..\" form of the project's own file is still
  // caught. While the project has no file name yet, any file is taken.
  if (own.trimmed().isEmpty() || canonicalPath(file) != canonicalPath(own)) {
    // Only the edit and the label change here; StorePage hands the file to the node.
    eSubProjectFilename->setText(file);
    eObjectLabel->setText(QStringLiteral("Sub-Project: ") + withoutFolder(file));
  } else {
    ui().showMessage(QStringLiteral("File ") + file +
                     QStringLiteral(" is the main project that you are working on!"));
  }
}

void TPropDlg::sbClipPathSetClick() {
  auto* clip = dynamic_cast<TClipNode*>(node_);
  // The button acts only for a clip node.
  if (!clip) return;
  QString folder = clip->PictureFolder;
  if (folder.isEmpty())
    folder = MyRegistry().ReadString(kSecRecents, QStringLiteral("ClipDir"), {});
  // A cancelled folder choice changes nothing.
  if (!SelectFolder(folder)) return;
  eClipBitmap->setText(folder);
  MyRegistry().WriteString(kSecRecents, QStringLiteral("ClipDir"), folder);
  // The clip takes the folder at once so its memo can count the pictures; Restore puts the old
  // folder back on Cancel.
  clip->SetPictureSource(folder);
  FillClipMemo();
}

void TPropDlg::eClipFPSChange() {
  const QString clean = CleanNumberText(eClipFPS->text(), 0, true);
  if (clean != eClipFPS->text()) eClipFPS->setText(clean);
  if (auto* clip = dynamic_cast<TClipNode*>(node_)) {
    // Only a whole rate above 0 and within 32 bits reaches the clip live; the memo is still
    // redrawn for any other text.
    const int32_t rate = SideOfText(clean);
    if (rate > 0 && rate < kBeyond) clip->SetSourceFPS(Extended(rate));
  }
  FillClipMemo();
}

void TPropDlg::FillClipMemo() {
  auto* clip = dynamic_cast<TClipNode*>(node_);
  if (!clip) return;
  // The project refreshes before the clip's numbers are read.
  if (project_) project_->Refresh();
  QStringList lines;
  lines << QStringLiteral("Number of picture:") + QString::number(clip->GetPictureCount());
  const Extended duration = clip->GetDuration();
  QString line = QStringLiteral("Duration:") + FormatTimeMs(duration);
  // A clip with no pictures can still show a length, which is then marked as a minimum.
  if (clip->GetPictureCount() == 0 && duration > 0) line += QStringLiteral(" (as minimum length)");
  lines << line << QStringLiteral("Based on the first bitmap:")
        << QStringLiteral("  Width:") + QString::number(clip->GetSourceWidth()) +
               QStringLiteral("  Height:") + QString::number(clip->GetSourceHeight());
  MemoClip->setPlainText(lines.join(QLatin1Char('\n')));
}

// ---- Checks on closing

bool TPropDlg::FormCloseQuery() {
  // Cancelling skips every check.
  if (cancelled_) return true;
  const auto refuse = [](const QString& text) {
    ui().showMessage(text);
    return false;
  };
  // A file box left empty is named by its caption; a name of no file is named itself.
  const auto missing = [&](const QString& name, const QString& box = QStringLiteral("Filename")) {
    // The lambda returns true when the name fails, after showing why. An empty name gives
    // "Filename is empty", or the box's own caption; a name of no file gives "Can not find file "
    // followed by the name.
    if (name.trimmed().isEmpty()) return !refuse(box + QStringLiteral(" is empty"));
    return !QFileInfo(name).isFile() && !refuse(QStringLiteral("Can not find file ") + name);
  };
  switch (CurrentPage()) {
    case pgProject: {
      // The edited settings are checked against kPropertyPageLimits; an empty refusal text means
      // they pass.
      const QString refusal = RefusalText(EditedProject().Check(kPropertyPageLimits));
      if (!refusal.isEmpty()) return refuse(refusal);
      break;
    }
    case pgMovie:
      if (missing(eMovieFilename->text())) return false;
      break;
    case pgBitmap:
      if (missing(EBitmapFilename->text())) return false;
      break;
    case pgTransitions:
      // The spin box's own range of 100 to 10,000,000 ms applies before this check.
      if (seTransDuration->value() < 2) return refuse(QStringLiteral("Duration is too small"));
      break;
    case pgBlank:
      if (seBlankDuration->value() < 2) return refuse(QStringLiteral("Duration is too small"));
      break;
    case pgBitmapClip: {
      auto* clip = dynamic_cast<TClipNode*>(node_);
      // A folder with no suitable picture is refused before the rate is looked at.
      if (clip && clip->GetPictureCount() == 0)
        return refuse(QStringLiteral("Can not find suitable bitmaps in ") + clip->PictureFolder);
      bool ok = false;
      const double rate = QLocale::c().toDouble(eClipFPS->text().trimmed(), &ok);
      // Text that is not a number, 0, a negative rate and NaN all fail this test.
      if (!ok || !(rate > 0))
        return refuse(QStringLiteral("Number of image to display per second is too low"));
      break;
    }
    case pgSubProject:
      if (missing(eSubProjectFilename->text(), QStringLiteral("Sub-project filename")))
        return false;
      break;
    case pgGifAnim:
      if (missing(eGifAnimFilename->text())) return false;
      break;
    // The other pages have no check of their own.
    default:
      break;
  }
  return true;
}

}  // namespace kv
