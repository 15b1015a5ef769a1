#pragma once
// Movie sources: the movie overlays read frames of other AVI files through a TMovieInterface that
// the host makes for them (the bridge's OnCreateMovie) and takes back (OnFreeMovie); they never
// open files themselves. TLocalMovieInterface reads a file through the reader that every clip
// and source of that file shares (TAviReader::OpenShared), as a user of its own;
// TPreviewMovieInterface is the gallery example's stand-in for a movie, which shows the example's
// source picture.
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "media/MyAVIReader.h"
#include "platform/Bitmap.h"
#include "platform/KvTypes.h"

namespace kv {

class TCustomAddOn;
struct TPreviewState;

class TMovieInterface {
 public:
  TMovieInterface() = default;
  virtual ~TMovieInterface() = default;
  TMovieInterface(const TMovieInterface&) = delete;
  TMovieInterface& operator=(const TMovieInterface&) = delete;

  virtual bool IsOpen() = 0;
  virtual Extended GetFrameRate() = 0;  // frames per second
  virtual int32_t GetFrameCount() = 0;
  virtual int32_t GetTag() = 0;
  virtual QString GetFileName() = 0;
  virtual int32_t GetWidth() = 0;  // pixels
  virtual int32_t GetHeight() = 0;
  virtual Extended GetDuration() = 0;  // seconds
  virtual bool Open(const QString& fileName) = 0;
  virtual void Close() = 0;
  // Draws the movie's picture at time seconds over the whole of bitmap (an empty bitmap takes
  // the movie's size). The movie plays at its own rate; frameRate, the asking project's, is
  // passed for sources that need it.
  virtual bool GetFrame(TBitmap& bitmap, Extended time, Extended frameRate) = 0;
};

class TLocalMovieInterface : public TMovieInterface {
 public:
  // owner: the effect that asked for the source (not owned).
  explicit TLocalMovieInterface(TCustomAddOn* owner);
  ~TLocalMovieInterface() override;

  TCustomAddOn* Owner;
  // The file's reader, shared with the clips and the other sources of the file: one open file and
  // one parse for all of them, each source decoding with decoders of its own. Before a file is
  // opened, and after Close, a reader that holds no file.
  std::shared_ptr<TAviReader> Reader;
  // Where the messages of a reader this source opens go (the message box when not set).
  std::function<void(const QString&)> OnMessage;

  bool IsOpen() override;
  Extended GetFrameRate() override;
  int32_t GetFrameCount() override;
  // The reader's tag, which stays -1.
  int32_t GetTag() override;
  // The reader's file name, at most 255 characters.
  QString GetFileName() override;
  // The reader's frame size.
  int32_t GetWidth() override;
  int32_t GetHeight() override;
  Extended GetDuration() override;
  // Opens the file SourceName names, through the reader that other users of the file have open
  // when there is one; False (and the reader's message) when it can not be opened.
  bool Open(const QString& fileName) override;
  // The file a name given to Open means: blanks and control characters at both ends removed.
  static QString SourceName(const QString& fileName);
  // Lets go of the file's reader (which closes the file when no other user holds it).
  void Close() override;
  // Frame Round(movie rate x time), rounding halves to even; False for a time before the start
  // and when the reader can not draw the frame.
  bool GetFrame(TBitmap& bitmap, Extended time, Extended frameRate) override;
};

// The movie of the gallery's example: open, of the example's size (PreviewWidth x PreviewHeight
// of its parameters), each frame the example's source picture scaled over the whole bitmap. It
// has no file, no length and no frames of its own.
class TPreviewMovieInterface : public TMovieInterface {
 public:
  explicit TPreviewMovieInterface(const TPreviewState& preview) : preview_(preview) {}

  bool IsOpen() override { return true; }
  Extended GetFrameRate() override { return 1.0; }
  int32_t GetFrameCount() override { return 0; }
  int32_t GetTag() override { return -1; }
  QString GetFileName() override { return QString(); }
  int32_t GetWidth() override;
  int32_t GetHeight() override;
  Extended GetDuration() override { return 0; }
  // Nothing to open: the example's picture is the movie whatever the name.
  bool Open(const QString&) override { return true; }
  void Close() override {}
  // The source picture stretched over bitmap (never drawn onto itself); True.
  bool GetFrame(TBitmap& bitmap, Extended time, Extended frameRate) override;

 private:
  const TPreviewState& preview_;
  std::vector<int32_t> columnMap_;
  TBitmap copy_;
};

}  // namespace kv
