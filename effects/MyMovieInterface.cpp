#include "effects/MyMovieInterface.h"

#include <cmath>
#include <limits>

#include "effects/FrameKernels.h"
#include "effects/MyCustomAddOn.h"
#include "platform/Numbers.h"

namespace kv {

namespace {

// The reader of a source without a file: one for all of them, never opened, closed or read (a
// file gets a reader through OpenShared), so that a new source costs no reader's set-up.
const std::shared_ptr<TAviReader>& noFile() {
  static const std::shared_ptr<TAviReader> reader = std::make_shared<TAviReader>();
  return reader;
}

}  // namespace

TLocalMovieInterface::TLocalMovieInterface(TCustomAddOn* owner) : Owner(owner), Reader(noFile()) {}

TLocalMovieInterface::~TLocalMovieInterface() = default;

bool TLocalMovieInterface::IsOpen() {
  return Reader->IsOpen();
}

Extended TLocalMovieInterface::GetFrameRate() {
  return Reader->GetFrameRate();
}

int32_t TLocalMovieInterface::GetFrameCount() {
  return Reader->GetFrameCount();
}

int32_t TLocalMovieInterface::GetTag() {
  return Reader->Tag;
}

QString TLocalMovieInterface::GetFileName() {
  return Reader->FileName.left(255);
}

int32_t TLocalMovieInterface::GetWidth() {
  return Reader->GetWidth();
}

int32_t TLocalMovieInterface::GetHeight() {
  return Reader->GetHeight();
}

Extended TLocalMovieInterface::GetDuration() {
  return Reader->GetDuration();
}

bool TLocalMovieInterface::Open(const QString& fileName) {
  Reader = TAviReader::OpenShared(SourceName(fileName), OnMessage);
  return Reader->Opened;
}

QString TLocalMovieInterface::SourceName(const QString& fileName) {
  qsizetype first = 0, last = fileName.size();
  while (first < last && fileName.at(first).unicode() <= ' ') ++first;
  while (last > first && fileName.at(last - 1).unicode() <= ' ') --last;
  return fileName.mid(first, last - first);
}

void TLocalMovieInterface::Close() {
  Reader = noFile();
}

bool TLocalMovieInterface::GetFrame(TBitmap& bitmap, Extended time, Extended) {
  const Extended frame = Reader->GetFrameRate() * time;
  if (!(frame >= 0)) return false;  // before the start (or no number at all)
  // Far past the end every frame is the same: past the last one.
  const int32_t index = frame >= Extended(std::numeric_limits<int32_t>::max())
                            ? std::numeric_limits<int32_t>::max()
                            : Round(frame);
  // Each source keeps its own decoders' places in the shared reader.
  return Reader->GetFrame(index, bitmap, clWhite, this);
}

int32_t TPreviewMovieInterface::GetWidth() {
  return preview_.Params.PreviewWidth;
}

int32_t TPreviewMovieInterface::GetHeight() {
  return preview_.Params.PreviewHeight;
}

bool TPreviewMovieInterface::GetFrame(TBitmap& bitmap, Extended, Extended) {
  const TBitmap* source = &preview_.Source;
  if (&bitmap == source) {
    copy_.assign(*source);
    source = &copy_;
  }
  stretchDraw(bitmap, 0, 0, bitmap.width(), bitmap.height(), *source, columnMap_);
  return true;
}

}  // namespace kv
