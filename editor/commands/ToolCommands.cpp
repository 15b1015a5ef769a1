/*
 * Registers the three Tools-menu actions in the host's action table, and each handler opens its
 * window over the host's main window. The capture window and the header extractor run modally and
 * are given a check against the project's files. The codec window is filled from the project's
 * codec list.
 */
#include "editor/commands/ToolCommands.h"

#include <functional>

#include "editor/base/ProjectSeams.h"
#include "editor/capture/MyVidCapture.h"
#include "editor/commands/ActionTable.h"
#include "editor/commands/CommandHost.h"
#include "editor/dialogs/MyDecompDlg.h"
#include "editor/dialogs/MyHeaderExtDlg.h"
#include "platform/Ui.h"

namespace kv {

namespace {

// The project's files are in use: no tool writes over one of them.
std::function<bool(const QString&)> usedByProject(TCommandHost& host) {
  // The lambda holds the host by reference, so the host must outlive any dialog that keeps this
  // check. Each call asks the project again, so the answer follows files added after the dialog
  // opened.
  return [&host](const QString& fileName) { return host.Root().UsesFile(fileName); };
}

}  // namespace

TToolCommands::TToolCommands(TCommandHost& host) : host_(host) {
  TActionTable& t = host.Actions();
  t.Add(nullptr, "AnalogCapture1", "Analog video capture").Handler([this] {
    AnalogCapture1Click();
  });
  t.Add(nullptr, "Videocodecs1", "Video codecs").Handler([this] { Videocodecs1Click(); });
  t.Add(nullptr, "Aviheaderextractor1", "Avi header extractor").Handler([this] {
    Aviheaderextractor1Click();
  });
}

void TToolCommands::AnalogCapture1Click() {
  TVidCapture dlg(host_.Window());
  dlg.FileInUse = usedByProject(host_);
  ui().execModal(dlg);
}

void TToolCommands::Videocodecs1Click() {
  TDecompDlg dlg(host_.Window());
  const std::vector<VideoDecoderInfo>& codecs = host_.Root().Codecs();
  // An empty project list falls back to the decoders VideoCodecs reports, so the window always has
  // a list to show.
  dlg.ShowCodecs(codecs.empty() ? VideoCodecs::decoders() : codecs);
}

void TToolCommands::Aviheaderextractor1Click() {
  THdrExtDlg dlg(host_.Window());
  dlg.FileInUse = usedByProject(host_);
  ui().execModal(dlg);
}

}  // namespace kv
