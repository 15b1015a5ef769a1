#pragma once
// The exports of pictures and the output settings: the settings dialog ("Project settings"), the
// movie export under its progress dialog (the settings first, the frames written shown now and
// then in the display), and the frames as numbered picture files, written as playing draws them.
#include <QString>

namespace kv {

class TCommandHost;
class TDisplayCommands;
class TTreeCommands;
struct TSequenceLink;

class TExportCommands {
 public:
  // The picture-sequence export plays the project through link.
  TExportCommands(TCommandHost& host, TTreeCommands& tree, TDisplayCommands& display,
                  TSequenceLink& link);

 private:
  void Export1Click();
  void Projectproperty1Click();
  void ExportClipBMPClick();

  TCommandHost& host_;
  TTreeCommands& tree_;
  TDisplayCommands& display_;
  TSequenceLink& link_;
  QString OutputFileName;  // the last export's target
};

}  // namespace kv
