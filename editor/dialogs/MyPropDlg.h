#pragma once
// The property dialog of one project node: a page of the notebook per node kind, the node's label
// above it and its description lines below. File choices, the clip folder and the clip rate
// change the node at once so that its information shows; Cancel (or the close box) puts back
// everything the dialog changed, so the project is then exactly as it was. The project's page
// edits a copy of the project's output settings, which the project takes on OK.
#include <QDialog>
#include <QStringList>

#include "media/MyForm.h"
#include "media/MyValueStream.h"
#include "platform/KvTypes.h"
#include "project/OutputSettings.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QStackedWidget;

namespace kv {

class TMovieNode;

class TProjectNode;
class TTreeNodeData;

class TPropDlg : public QDialog, public TMyForm {
  Q_OBJECT
 public:
  // Notebook pages, in index order.
  enum Page {
    pgProject,
    pgFolder,
    pgMovie,
    pgBitmap,
    pgText,
    pgTransitions,
    pgBlank,
    pgBitmapClip,
    pgSubProject,
    pgGifAnim,
    pgGifFrame,
    pgCommon,
    pgCount
  };

  explicit TPropDlg(QWidget* owner = nullptr);
  ~TPropDlg() override;

  // Shows node's page modally. True when closed with OK and the values were stored.
  bool Execute(TTreeNodeData* node, TProjectNode* project);
  int CurrentPage() const;

  // ---- The closing checks: the first that fails is shown and keeps the dialog open.
  bool FormCloseQuery();

  // ---- Handlers of the buttons that act at once
  void sbMovieSetClick();
  void sbBitmapSetNameClick();
  void sbGifAnimClick();
  void sbBlankColorClick();
  void sbSubProjectClick();
  void sbClipPathSetClick();
  void sbSetVideoCompressClick();

  // ---- Controls, named as the form names them
  QLineEdit* eObjectLabel;
  QPlainTextEdit* mDescriptions;
  QStackedWidget* Notebook1;
  QPushButton* bbOK;
  QPushButton* BitBtn2;
  // Project
  QLineEdit* eProjWidth;
  QLineEdit* eProjHeight;
  QLineEdit* eProjFPS;
  QWidget* gbSound;
  QComboBox* cbSoundSampling;
  QComboBox* cbSoundBit;
  QCheckBox* cbStereo;
  QCheckBox* cbWithSound;
  QComboBox* cbAudComp;
  QComboBox* cbVidComp;
  QPushButton* sbSetVideoCompress;
  // Folder
  QLineEdit* eCaption;
  // Movie
  QLineEdit* eMovieFilename;
  QPushButton* sbMovieSet;
  QPlainTextEdit* mMovieAbout;
  QCheckBox* cbMovieUseAudio;
  QSlider* WarpTrack1;
  QLabel* lbWarp;
  // External Bitmap
  QLineEdit* EBitmapFilename;
  QPushButton* sbBitmapSetName;
  QPlainTextEdit* mBitmapAbout;
  // Transitions, Blank
  QSpinBox* seTransDuration;
  QSpinBox* seBlankDuration;
  QFrame* pBlankColor;
  QPushButton* sbBlankColor;
  // BitmapClip
  QLineEdit* eClipBitmap;
  QPushButton* sbClipPathSet;
  QLineEdit* eClipFPS;
  QPlainTextEdit* MemoClip;
  QCheckBox* cbOnionSkin;
  // SubProject
  QLineEdit* eSubProjectFilename;
  QPushButton* sbSubProject;
  // GifAnim, GifFrame
  QLineEdit* eGifAnimFilename;
  QPushButton* sbGifAnim;
  QPlainTextEdit* mGifAnimAbout;
  QSpinBox* seGifFrameCount;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override;

 private:
  void BuildControls();
  QWidget* BuildProjectPage();
  QWidget* BuildMoviePage();
  QWidget* BuildClipPage();
  // Loads node's page; the page to show.
  int LoadPage();
  // Stores the page on OK; false when the kind ends without the common store.
  bool StorePage();
  // Puts back what the dialog changed at once.
  void Restore();
  void LoadProject();
  // The project's settings as the page shows them.
  TOutputSettings EditedProject() const;
  void StoreProject();
  void LoadWarp();
  // "Enable audio" of a movie clip: ticked as the clip uses its sound, and only for a file with
  // sound to use.
  void LoadMovieAudio(TMovieNode* movie);
  void StoreWarp();
  void FillClipMemo();
  void FillInfo(QPlainTextEdit* memo);
  void SetBlankColor(TColor color);
  void bbOKClick();
  void eProjSizeChange(QLineEdit* edit);
  void eProjFPSChange();
  void eClipFPSChange();
  void cbWithSoundClick();
  void cbAudCompChange();
  void cbVidCompChange();

  TTreeNodeData* node_ = nullptr;
  TProjectNode* project_ = nullptr;
  TOutputSettings projectSettings_;  // the project's settings as the page was loaded
  bool cancelled_ = false;
  bool checked_ = false;  // the closing checks passed
  QList<int32_t> audioTags_;
  bool soundEdited_ = false;  // a sound control changed since the project page was loaded
  TColor blankColor_ = 0xFFFFFF;
  QString bitmapFilter_;
  int warpLoaded_ = 11;
  int transLoaded_ = 0;
  int blankLoaded_ = 0;

  // What the page changes at once, as it was on entry.
  struct Saved {
    QString Caption;
    QString FileName;
    Extended UserDuration = 0;
    TPartialInfo Range;
    Extended ClipRate = 0;
    QString ClipFolder;
    bool OnionSkin = false;
  } saved_;
};

}  // namespace kv
