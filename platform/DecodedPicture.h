#pragma once
// DecodedPicture: a picture as a libavcodec decoder gave it, standing for the pixels of a bitmap
// (TSourcePicture) until they are needed. A video encoder that takes the picture's own format
// compresses it as it is, with no conversion to B,G,R and back. For the platform's own units
// only: the layers above see a TSourcePicture at most.
#include <memory>

#include "platform/Bitmap.h"

struct AVFrame;

namespace kv {

class FrameConverter;  // the decoder's conversion to B,G,R, shared with its pictures

class DecodedPicture final : public TSourcePicture {
 public:
  explicit DecodedPicture(std::shared_ptr<FrameConverter> converter);
  ~DecodedPicture() override;
  DecodedPicture(const DecodedPicture&) = delete;
  DecodedPicture& operator=(const DecodedPicture&) = delete;

  // Takes a reference to the frame's buffers (no copy); false when that failed.
  bool hold(const AVFrame* frame);
  const AVFrame* frame() const { return frame_; }
  void draw(uint8_t* bits, int stride, int width, int height) const override;

 private:
  std::shared_ptr<FrameConverter> converter_;
  AVFrame* frame_;
};

}  // namespace kv
