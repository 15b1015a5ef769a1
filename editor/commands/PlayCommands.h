#pragma once
// Playing the project in the display: between the stop points around the cursor, over and over
// with the timeline's repeat switch, the buttons to the start and the end, and the stop button.
// The picture-sequence export plays through the same commands (TSequenceLink).
#include <memory>

#include "editor/dialogs/MySeqDlg.h"

class QButtonGroup;
class QToolButton;

namespace kv {

class TCommandHost;
class TImagePanel;
class TParkedPlayers;

// The controls the play commands work on.
struct TPlayControls {
  QToolButton* sbFirst1 = nullptr;
  QToolButton* sbPlay1 = nullptr;  // down while playing
  QToolButton* sbStop1 = nullptr;  // down otherwise; the two are one exclusive pair
  QToolButton* sbLast1 = nullptr;
  TImagePanel* VideoImage = nullptr;  // what playing draws on
};

class TPlayCommands {
 public:
  TPlayCommands(TCommandHost& host, const TPlayControls& controls);
  // Frees the stopped players.
  ~TPlayCommands();
  TPlayCommands(const TPlayCommands&) = delete;
  TPlayCommands& operator=(const TPlayCommands&) = delete;

  // Plays (true, returning when playing ends) or stops (false) as the buttons would.
  void PlaybackControl(bool play);
  // The play button is down.
  bool IsPlaying() const;
  // A playing is under way (from the press of play until it has ended).
  bool Playing() const { return playing_; }
  // Hooks of the picture-sequence export: each frame playing has drawn, and the end of playing.
  TSequenceLink SequenceLink;

 private:
  // Plays from the cursor to the next stop point (or the end), over and over from the stop point
  // before the cursor when the timeline's repeat is on, until stopped.
  void sbPlay1Click();
  // sbFirst1 and sbLast1: the start (end), or the stop point before (after) the cursor.
  void sbFirst1Click(bool toEnd);
  void sbStop1Click();

  TCommandHost& host_;
  TPlayControls c_;
  QButtonGroup* group_;                            // play and stop
  std::unique_ptr<TParkedPlayers> parkedPlayers_;  // the stopped players of playback
  bool playing_ = false;                           // sbPlay1Click is running
};

}  // namespace kv
