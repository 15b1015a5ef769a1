#pragma once
// TAviReader: one AVI file, as the editor reads movies. It parses the RIFF structure itself and
// keeps two indexes: one record per video frame and one per chunk of the sound stream. They come
// from the OpenDML indexes of a movie that has them (files past 1 GB), else from idx1; a movie
// without idx1 (a recording that never finished) is indexed by walking its movie list. Opening
// reads the indexes, not the chunks: an index is taken for a part of the file when the chunks it
// names fill that part's movie list without overlapping and a few of them, read at open, carry
// the id and size it gives. Every chunk read later comes with its header and is checked the same
// way. What an index leaves out (a cut index, entries that name no such chunk) is found by walking
// the list; a part whose indexes do not hold, or a chunk found not to be what its index says, has
// the index checked entry by entry and the rest walked, so every whole chunk of the file is there,
// in file order, and a cut-off file shows the frames that are there.
// Key-frame flags only tell where decoding may start. It serves the stream facts (frame count,
// rate, size, duration), single frames drawn into a bitmap, the sound of one frame period at a time
// in a PCM format the caller chooses, and a raw copy of the sound track into a WAV file.
#include <QFile>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "media/AviFile.h"
#include "media/MyAudioCodec.h"
#include "media/MyPCMTrans.h"
#include "media/WaveFormat.h"
#include "platform/AudioCodecs.h"
#include "platform/Bitmap.h"
#include "platform/FrameRate.h"
#include "platform/KvTypes.h"
#include "platform/VideoCodecs.h"

namespace kv {

class VideoDecoder;
class TAviReader;

constexpr uint32_t AVIIF_KEYFRAME = 0x10;

// One video chunk, in file order.
struct TPictInfo {
  int64_t Offset = 0;       // of the chunk, as idx1 counts it (see RelativeOffsets)
  int64_t AudioOffset = 0;  // the frame's slice of PCM sound (filled by the audio map)
  uint32_t ChunkId = 0, Flags = 0;
  uint32_t Size = 0;
  int32_t AudioSize = 0;
};

// One chunk of the sound stream.
struct TAudioInfo {
  uint32_t ChunkId = 0, Flags = 0;
  int64_t Offset = 0;  // of the chunk, as idx1 counts it (see RelativeOffsets)
  uint32_t Size = 0;
  int32_t IndexEntry = 0;
  int32_t FirstFrame = 0, LastFrame = 0;  // the video frames this chunk plays with
  Extended Duration = 0;                  // seconds, for PCM streams
  int32_t SampleCount = 0;
  // Its place in the sound track (filled by the sound map): its first byte, and the sample frame,
  // at the stream's rate, its sound starts at (-1 when the headers do not tell).
  int64_t StartByte = 0;
  int64_t StartSample = -1;
};

// The avih record as stored.
struct TAviMainHeader {
  uint32_t MicroSecPerFrame = 0, MaxBytesPerSec = 0, PaddingGranularity = 0, Flags = 0,
           TotalFrames = 0, InitialFrames = 0, Streams = 0, SuggestedBufferSize = 0, Width = 0,
           Height = 0, Reserved[4] = {};
};

// The first 48 bytes of a strh record.
struct TAviStreamHeader {
  uint32_t fccType = 0, fccHandler = 0, Flags = 0;
  uint16_t Priority = 0, Language = 0;
  uint32_t InitialFrames = 0, Scale = 0, Rate = 0, Start = 0, Length = 0, SuggestedBufferSize = 0,
           Quality = 0, SampleSize = 0;
};

// The 40-byte BITMAPINFOHEADER.
using TBitmapInfoHeader = BitmapInfoHeader;

// Decoded sound waiting to be handed out, one frame period at a time.
class TCompAudBuffer {
 public:
  void Reset();  // frees the data, zeroes the counters, FirstRead := true
  int32_t Available() const { return WritePos - ReadPos; }
  int32_t FreeSpace() const { return Capacity() - WritePos; }
  int32_t Capacity() const { return int32_t(Data.size()); }
  void Compact();                   // moves the waiting bytes to the start
  void RaiseSize(int32_t NewSize);  // compacts, then grows to NewSize keeping the contents

  std::vector<uint8_t> Data;
  int32_t FrameBytes = 0;  // bytes of output sound of the longest frame period
  int32_t ReadPos = 0, WritePos = 0;
  int32_t NextChunk = 0;  // the next audio chunk to decode
  bool FirstRead = true;
};

// A movie's frame index with what decoding reads of it, made once for an open file and shared by
// all of its decoders.
struct TFrameTables {
  // Over the reader's frame index, which stays where it is while the tables are in use (the
  // reader keeps an index it replaced until it closes).
  explicit TFrameTables(std::span<const TPictInfo> index);
  std::span<const TPictInfo> Index;
  std::vector<int32_t> DataBefore;  // per frame: the last chunk with data at or before it
  std::vector<int32_t> KeyBefore;   // per frame: the key frame decoding of it starts from
};

// Frames of the video stream through the platform's decoders. Random access decodes forward from
// the key frame before the frame asked for; a chunk of size 0 repeats the picture before it.
class TAVIMMIOReader {
 public:
  TAVIMMIOReader();
  ~TAVIMMIOReader();
  // Decodes the frames of Reader's file through Reader's index and file.
  bool Open(TAviReader& Reader);
  void Close();
  // Takes up the reader's index when it was replaced since (decoding then starts afresh).
  void Sync();
  // An index past the stream's length fills Bitmap with brushColor and succeeds.
  bool GetFrame(int32_t Index, TBitmap& Bitmap, TColor brushColor = clWhite);
  // The frame of an index in the frame index, decoded (false outside the index).
  bool DecodeFrame(int32_t Index, TBitmap& Bitmap);
  // The chunks this decoder would hand on to reach frame Index by reading on from where it
  // stands: 0 when it holds that frame's picture or the frame needs no decoding, -1 when decoding
  // would start again at a key frame.
  int32_t ChunksToReach(int32_t Index);
  // The chunk of the picture this decoder holds when that picture comes after frame Index's and
  // no key frame lies between the two (reading on from frame Index would reach it), else -1.
  int32_t HeldPast(int32_t Index) const;

  int32_t Width = 0, Height = 0;
  QString FileName;
  bool IsOpen = false;  // its stream is open
  int32_t LastFrame = 0;
  Extended MsPerFrame = 0;
  int32_t Length = 0;

 private:
  bool ReadChunk(int32_t index);  // false also when the chunk is not there (Stale is then set)
  bool DecodeOnce(int32_t Index, TBitmap& Bitmap);
  void DecodeUpTo(int32_t target);       // feeds chunks until the picture of target is current
  bool ReadsOnTo(int32_t target);        // decoding reaches target from where it stands
  bool TrueKey(int32_t chunk);           // a chunk flagged as a key frame really is one
  int32_t KeyAtOrBefore(int32_t chunk);  // the last true key frame decoding of chunk starts from

  TAviReader* Owner = nullptr;
  std::unique_ptr<VideoDecoder> Decoder;
  std::shared_ptr<const TFrameTables> Tables;  // the reader's, as they were when taken up
  bool Stale = false;    // a chunk was not what Tables said: the reader's index was replaced
  int64_t DataBase = 0;  // added to the index offsets
  int32_t NextSend = 0;  // the next chunk to hand to the decoder
  int32_t StartKey = 0;  // the chunk decoding last started from
  bool Started = false, Ended = false;
  std::vector<int8_t> KeyKnown;  // per chunk: 1 a true key frame, -1 not one, 0 not known yet
};

class TAviReader {
 public:
  TAviReader();
  ~TAviReader();
  TAviReader(const TAviReader&) = delete;
  TAviReader& operator=(const TAviReader&) = delete;

  // False without a message when the file does not exist; "Can not open " + name (unless Quiet)
  // when it is not an AVI this reader can use, followed by ": " and the system's reason when the
  // file itself could not be opened (too many open files, no permission). A file that opens but
  // whose movie list holds data that is no chunk is told so (unless Quiet): what comes after it
  // cannot be shown; so are frames an OpenDML file's headers count that no part of it holds, and
  // streams the main header counts that no stream list gives.
  bool Open(const QString& FileName);
  void Close();
  // The reader of a file, shared by all that open it through here while any of them holds it: a
  // file that many clips show is parsed and opened once. A file changed on disk since is opened
  // anew. A reader that could not open its file (whose message was shown) is nobody else's. A
  // reader opened here gives its messages to onMessage (see OnMessage).
  static std::shared_ptr<TAviReader> OpenShared(
      const QString& FileName, const std::function<void(const QString&)>& onMessage = {});

  bool IsOpen() const;
  int32_t GetWidth() const;
  int32_t GetHeight() const;
  // The frames the index names (as checked and completed by walking the movie list): never more
  // than the file holds, whatever its header claims.
  int32_t GetFrameCount() const;
  // The video stream's rate, exact where its header holds it (see StreamFrameRate); 0 when the
  // headers give no frame time.
  Extended GetFrameRate() const;
  Extended GetDuration() const;  // seconds: the frames at that rate

  // Draws frame Index over the whole of Bitmap (sized to the movie when empty). Past the end of
  // the stream the bitmap is filled with brushColor (true); uncompressed DIB streams refuse
  // indexes past their index instead. user tells the clips that share a reader apart: each decodes
  // on with decoders of its own (up to kFrameDecoders in all; the one used longest ago goes to a
  // new user), so two clips of one file under a transition do not make each other start again.
  // A frame that none of the user's decoders reaches by reading on is decoded from its key frame
  // on another one, up to kParkedDecoders a user (in streams of frames that are not all key
  // frames): the others stay where they stood, and a later frame after one of them (scrubbing
  // back and forth) is read on to from there.
  bool GetFrame(int32_t Index, TBitmap& Bitmap, TColor brushColor = clWhite,
                const void* user = nullptr);
  static constexpr size_t kFrameDecoders = 8;
  static constexpr int kParkedDecoders = 4;

  bool HasAudio() const { return HasAudioStream && AudioDecodable; }
  // Uncompressed sound: integer PCM of any depth or floating point, plain or extensible.
  bool IsAudioPCM() const { return IsUncompressedSound(SourceFormat); }
  // Chooses the PCM format and frame rate ReadAudio delivers in; every user's next read starts
  // again where it asks.
  void PrepareAudio(int32_t Reserved, const TFormatBlock& Format, Extended FrameRate);
  void CloseAudio();
  // The sound of one frame period in OutputFormat. A user's first read after PrepareAudio starts
  // at the sample frame StartTime (seconds) names in the decoded sound, whatever the codec: a
  // compressed stream is decoded from a little before it, so that the codec is filled, and what
  // comes before it is dropped (a codec whose state runs on from the track's first sample, as
  // Yamaha ADPCM, is decoded from that first sample, or on from where the user's decoder stands
  // when that is not past the time). Later reads go on from there. Each user (the clips of a shared
  // reader, up to kSoundUsers) keeps its own place, so users that read in turn never disturb one
  // another. FrameIndex is not used: the time names the place. Past the end of the sound the
  // period is silent. Read for a run's frame (takeUp), a period brings the sound the user was
  // given since its first read to the end of that frame, on the run's own frames (a conversion
  // may give a few frames more, which start the next frame), and a first read taken up after the
  // origin goes on exactly as the sound read from its origin does there, rather than from the
  // sample frame nearest the time.
  bool ReadAudio(int32_t FrameIndex, std::vector<uint8_t>& Buffer, Extended StartTime,
                 const void* user = nullptr, const TSoundTakeUp* takeUp = nullptr);
  static constexpr size_t kSoundUsers = 8;
  // Copies the sound track as stored into a WAV file (or headerless); panel gets the progress
  // texts. Escape stops it, leaving a complete file of what was copied (true, *Stopped set).
  bool SaveAudioToWav(bool NoHeader, const QString& FileName,
                      const std::function<void(const QString&)>& Panel, bool* Stopped = nullptr);

  // The sound is the first audio stream that can be played (only its chunks are read), else the
  // first audio stream, kept for its facts and the raw copy: the file then opens without sound,
  // saying so once and naming the format. Every format the audio codecs decode plays, in any
  // number of channels, mixed down to the output's.
  bool HasAudioStream = false;
  bool AudioDecodable = false;
  int32_t AudioStreamNumber = -1;  // the stream whose chunks are the sound (the video is 0)
  bool IndexRepaired = false;      // chunks were found by walking the movie list
  bool OpenDmlIndex = false;       // the index came from the OpenDML indexes
  // Reads of the file since it was opened (opening reads the indexes and a few chunk headers:
  // their number does not grow with the chunks of a sound index).
  uint64_t FileReads() const { return File.reads(); }
  std::vector<TAudioInfo> AudioIndex;
  std::vector<TPictInfo> FrameIndex;                // not changed while the file is open
  std::shared_ptr<const TFrameTables> FrameTables;  // FrameIndex as the decoders read it
  TFormatBlock OutputFormat;
  uint32_t RiffSize = 0;
  int64_t MoviPosition = 0;
  int64_t MoviEnd = 0;  // the end of the movie list's data
  TAviMainHeader MainHeader;
  TAviStreamHeader VideoHeader;
  TFrameRate VideoRate;  // the rate the frames play at
  TBitmapInfoHeader VideoFormat;
  std::vector<uint8_t> VideoFormatBytes;  // the whole video strf (codec extras, palette)
  TAviStreamHeader AudioHeader;
  bool RelativeOffsets = false;
  int32_t LeadFrames = 0;
  bool AudioReady = false;
  QString FileName;
  bool Opened = false;
  Extended AudioFrameRate = 0;
  TFormatBlock PcmFormat;
  TFormatBlock SourceFormat;               // the sound strf's first 128 bytes
  std::vector<uint8_t> SourceFormatBytes;  // all of it, with the codec's set-up bytes
  QString HandlerText, CompressionText;
  int32_t Tag = -1;
  bool Quiet = false;
  // Where the reader's messages go (unless Quiet): the message box when not set. A host that
  // opens one file for many nodes hands them to its once-an-open telling.
  std::function<void(const QString&)> OnMessage;

 private:
  // Where one user reads the sound: the next period, and the decoder of a compressed stream with
  // the sound decoded ahead, or the byte of a PCM stream.
  struct TSoundUser {
    const void* User = nullptr;
    uint64_t LastUse = 0;
    bool Started = false;     // placed by a read since PrepareAudio
    int64_t Period = 0;       // the number of the next period (its length goes by it)
    int64_t FirstPeriod = 0;  // the period reading started at
    int64_t RunBefore = 0;    // taken up in a run: the run's output frames before reading started
    int64_t Produced = 0;     // the output frames given since
    int64_t Position = 0;     // PCM: the next byte of the stream
    size_t Cursor = 0;        // PCM: the chunk holding it, and that chunk's first byte
    int64_t CursorStart = 0;
    std::unique_ptr<TPCMTrans> Trans;
    std::unique_ptr<SoundTrackDecoder> Track;
    TCompAudBuffer Buffer;
    bool TrackEnded = false;  // the decoder has given out all it held
    // The decoder has taken every chunk before Buffer.NextChunk of the index in use, and no other:
    // a codec that carries its state from the first sample can go on from there.
    bool InStep = false;
  };

  // What decoding the first chunks of a compressed sound gave.
  struct TSoundProbe {
    bool Judged = false;  // chunks holding bytes went in, and every one could be read
    bool Gave = false;    // the codec gave sound
    int64_t Origin = 0;   // the place of its first sample frame
  };

  struct TUserDecoder {
    std::unique_ptr<TAVIMMIOReader> Reader;
    const void* User = nullptr;
    bool Claimed = false;  // User is the one it decodes for
    uint64_t LastUse = 0;
  };

  bool ParseHeaders();
  // checkAll: every index entry is checked against its chunk, the rest of the lists walked.
  bool BuildIndex(int64_t hdrlEnd, bool checkAll);
  // A chunk was not what the index says: the index becomes the one checked entry by entry (true),
  // before anything of that chunk is handed out. False when it already is that one.
  bool SwitchToCheckedIndex();
  // Bytes [inside, inside + size) of the data of a sound chunk, read with its header; false when
  // they cannot be read or the chunk is not there (the index is then switched, see above).
  bool ReadSoundChunk(const TAudioInfo& chunk, int64_t inside, void* data, int64_t size);
  // One period of sound; read once more when the index was switched while it was read.
  bool ReadSoundPeriod(const void* user, std::vector<uint8_t>& Buffer, Extended StartTime,
                       const TSoundTakeUp* takeUp);
  // Tells, once, of the movie data that cannot be read, of frames the index named that are not
  // there, of frames the headers count that cannot be found and of streams no list gives.
  void TellDamage();
  void Say(const QString& text);  // through OnMessage, unless Quiet
  // The frames the headers count for the whole movie (the smallest count given; 0 when none is).
  uint32_t HeaderFrames() const;
  // Every frame and sound chunk the headers count is in the index.
  bool IndexComplete() const;
  void BuildAudioMap();
  void PlaceSoundChunks();  // each chunk's place in the decoded track
  void MapFrameSound();     // each video frame's slice of PCM sound
  TAVIMMIOReader* DecoderFor(const void* user, int32_t frame);
  void SetUpAudio(const TFormatBlock& Format, Extended FrameRate);
  TSoundUser& SoundUserFor(const void* user);
  bool ReadAudioFrame(TSoundUser& u, std::vector<uint8_t>& Buffer, Extended StartTime,
                      const TSoundTakeUp* takeUp);
  // Bytes [from, from + size) of the PCM sound stream into data, through the user's cursor; the
  // bytes read (fewer past the end of the sound), -1 when a chunk could not be read.
  int64_t ReadPcmBytes(TSoundUser& u, int64_t from, uint8_t* data, int64_t size);
  bool ReadCompressedAudio(TSoundUser& u, std::vector<uint8_t>& Buffer, Extended StartTime,
                           const TSoundTakeUp* takeUp);
  // A user's first read places its periods at the time, in the run that takeUp (when given)
  // places it in.
  void StartPeriods(TSoundUser& u, Extended StartTime, const TSoundTakeUp* takeUp);
  // The output frames of the user's next period: with a takeUp, those that bring what the user
  // gave since its first read to the end of the run's frame; otherwise the reader's own frame
  // periods from the start time on. -1 when absurdly many.
  int64_t PeriodFrames(TSoundUser& u, const TSoundTakeUp* takeUp);
  // Decodes chunks until they give sound, and appends it to the user's buffer. False on a failure,
  // and (with AudioDecodable then cleared) when the sound can not be held.
  bool FillCompressData(TSoundUser& u);
  // False; a track that failed because its blocks outgrew their conversion drops the sound.
  bool FailedDecode(const SoundTrackDecoder& track);
  // Says, once and unless Quiet, that the sound can not be played and the movie is used without.
  void TellUnplayable();
  // The sound turned out unplayable at the output's rate: the movie goes on without it, as a
  // stream found unplayable on opening does, and the user is told.
  void DropSound();
  // Feeds the sound's first chunks to track until it gives sound, or until so much of the stream
  // went in that it gives none.
  TSoundProbe ProbeSound(SoundTrackDecoder& track);
  size_t FirstChunkFor(int64_t sample) const;
  int64_t ChunkData(int64_t offset) const;  // file position of a chunk's data

  TAviFile File;
  int64_t HeaderEnd = 0;      // the end of the hdrl list
  uint32_t OdmlFrames = 0;    // the frames of all parts, as the odml header counts them
  bool IndexChecked = false;  // every entry of the index in use was checked
  uint64_t IndexSwitches = 0;
  int32_t LostFrames = 0;      // frames the index named that are not there, to be told once
  int32_t MissingStreams = 0;  // streams the main header counts that no list gives, to be told once
  // Frames an OpenDML file's headers count that no part of it holds, to be told once.
  int64_t UnfoundFrames = 0;
  // Where the movie data that cannot be read begins (-1 when it all can) and how much of it there
  // is; how much of it was told.
  int64_t UnreadableAt = -1;
  int64_t UnreadableBytes = 0, UnreadableTold = 0;
  // The indexes in use before the switch: what a caller still holds of them stays valid.
  std::vector<TPictInfo> RetiredFrames;
  std::vector<TAudioInfo> RetiredSound;
  std::vector<TUserDecoder> FrameReaders;  // the first opened with the file, more for more users
  uint64_t DecoderClock = 0;
  bool IntraOnly = false;          // every frame is a key frame: a user reads with one decoder
  TAudioCodec Decoder, Converter;  // a probe of PCM formats; the mix-down of other PCM
  std::vector<TSoundUser> SoundUsers;
  uint64_t SoundClock = 0;
  int32_t CompFrameBytes = 0;  // bytes of output sound of the longest frame period
  // A stream stored as bytes at a constant rate: the sample frames a byte lasts (0 otherwise).
  double SamplesPerByte = 0;
  int64_t SoundOrigin = 0;  // the place of the decoded sound's first sample frame
  // Sound streams whose codec took the format but gave no sound: they count as unplayable.
  std::vector<int32_t> SilentStreams;
  std::vector<uint8_t> ChunkBuffer;
  TFormatBlock MixedFormat;  // uncompressed sound other than plain PCM, mixed down to 16 bits
  // The OpenDML index chunks ("indx") of the video and of the sound stream: position of the
  // chunk's data and its size; -1 when the stream has none.
  int64_t VideoIndx = -1, AudioIndx = -1;
  uint32_t VideoIndxSize = 0, AudioIndxSize = 0;

  friend class TAVIMMIOReader;
};

}  // namespace kv
