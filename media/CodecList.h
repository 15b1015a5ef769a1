#pragma once
// The video decoders of this system as a project knows them: the list the codec list window
// shows, and whether a movie stream of a given handler and compression can be decoded here. The
// list is filled once, when it is made.
#include <QString>
#include <vector>

#include "platform/VideoCodecs.h"

namespace kv {

class TCodecList {
 public:
  TCodecList() { QueryCodec(); }

  const std::vector<VideoDecoderInfo>& Decoders() const { return decoders_; }
  // Fills the list with the decoders of this system; a list that holds them already is an
  // internal error (reported).
  void QueryCodec();
  // Uncompressed streams always; the DivX family when the MPEG-4 and MS-MPEG-4 decoders exist;
  // any other when libavcodec has a decoder for the handler, or else for the compression code.
  bool IsCodecAvailable(const QString& handler, const QString& compression) const;

 private:
  std::vector<VideoDecoderInfo> decoders_;
};

}  // namespace kv
