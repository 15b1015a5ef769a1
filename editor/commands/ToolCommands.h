#pragma once
// The Tools menu: the windows of their own it opens (the analog capture, the list of video codecs
// and the AVI header extractor).
namespace kv {

class TCommandHost;

class TToolCommands {
 public:
  explicit TToolCommands(TCommandHost& host);

 private:
  void AnalogCapture1Click();
  void Videocodecs1Click();
  void Aviheaderextractor1Click();

  TCommandHost& host_;
};

}  // namespace kv
