#pragma once
// The sound exports: the sound of the whole project into a WAV file, and the sound track of the
// selected movie copied out as it is stored.
class QLabel;
class QString;

namespace kv {

class TCommandHost;

class TSoundCommands {
 public:
  // The project's sound export shows its progress in statusPanel.
  TSoundCommands(TCommandHost& host, QLabel* statusPanel);

  // The selected movie's sound track, copied out as stored; offers to play the result.
  void Extractaudio1Click();

 private:
  // The whole project's sound into a WAV file (or raw sound with the second filter).
  void WriteWAV1Click();
  // The WAV file dialog: the name chosen and whether the second filter ("Without header") was.
  bool AskWaveFile(const QString& caption, QString& fileName, bool& noHeader);

  TCommandHost& host_;
  QLabel* statusPanel_;
};

}  // namespace kv
