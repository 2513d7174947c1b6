// The soundfile: a RIFF WAVE file of PCM or float samples addressed in sample frames.
//
// WaveFile hides the header, presents 8-bit data as signed 16-bit samples (convert8, on by default:
// a caller's buffer then holds channels x 2 bytes per frame), reads and writes every format as float
// in 16-bit units through ReadSamples/WriteSamples, and keeps the header's sizes right as the
// file grows and shrinks. Files written by other programs keep every byte they hold: chunks before the
// data (LIST, bext, iXML, a longer fmt) stay where they are and only the sizes and format fields are
// patched in place; chunks after the data stay behind it, the data chunk growing in front of them.
// A raw file (Open with a format) has no header at all.
// Units of Read, Write, Seek, GetPosition, GetLength, DeleteFrames and InsertFrames are frames; Seek
// returns a byte position. The 8-bit scratch buffer grows to the largest write and is kept, so
// block loops do not allocate. Not thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/buffered_file.h"
#include "core/riff_chunks.h"
#include "core/sample_format.h"
#include "core/wave_header.h"

namespace velt {

struct ChunkInfo {
  std::string id;       // four characters
  std::int64_t offset;  // of the chunk header
  std::int64_t size;    // as stored
};

class WaveFile : public BufferedFile {
 public:
  explicit WaveFile(UserInterface* ui = nullptr);

  // Without a create bit the header is read; a file that cannot be read is refused with "Couldn't
  // read the header of the file", its path and the reason, and closed. A PCM file in the extensible
  // layout reads as PCM. A transfer cut short (the data chunk promises more than the file holds)
  // opens for reading only, with a warning that says how many frames are there; a writing open of
  // it is refused. With the create bit a canonical header is written (mono, 22050 Hz, 16 bits) and
  // the caller sets the format with SetHeader.
  bool Open(const std::string& path, unsigned mode) override { return Open(path, mode, nullptr); }
  // With a format the file is raw headerless PCM of that format.
  bool Open(const std::string& path, unsigned mode, const WaveHeader* rawFormat);
  bool OpenTemporary(TemporaryFolder& folder) override;
  bool Recreate() override;

  // Copies the header with current sizes; returns whether a header was read, set or created.
  bool GetHeader(WaveHeader& out);
  const WaveHeader& Header() const { return header_; }
  // Takes the caller's format, refreshes the sizes and rewrites the header (unless raw).
  bool SetHeader(const WaveHeader& format);
  // Brings the header's sizes up to date on disk. Every tool calls it after its last write. It runs
  // even after a failed write, so that the frames that did reach the disk stay described.
  bool FlushHeader();

  // Frames read, or -1. Reads stop at the end of the data chunk.
  std::int64_t Read(void* buffer, std::int64_t frames) override;
  std::int64_t Read(std::int16_t* buffer, std::int64_t frames) {
    return Read(static_cast<void*>(buffer), frames);
  }
  // Frames written, or -1.
  std::int64_t Write(const void* buffer, std::int64_t frames) override;
  std::int64_t Write(const std::int16_t* buffer, std::int64_t frames) {
    return Write(static_cast<const void*>(buffer), frames);
  }
  // Every format as float in 16-bit units (core/sample_format.h), whatever convert8 says: the path
  // engines use so that 24-bit, 32-bit and float files keep their resolution. Frames, or -1.
  std::int64_t ReadSamples(float* buffer, std::int64_t frames);
  // Quantised to the file's format as core/sample_format.h says. Frames written, or -1.
  std::int64_t WriteSamples(const float* buffer, std::int64_t frames);
  SampleFormat Format() const { return FormatOf(header_); }
  // Returns the byte position, or -1. From the end means from the end of the data.
  std::int64_t Seek(std::int64_t frames, SeekOrigin origin) override;
  std::int64_t GetPosition() override;
  std::int64_t GetLength() override;
  // Whole seconds of data.
  std::int64_t Duration();

  bool DeleteFrames(std::int64_t at, std::int64_t count);
  bool InsertFrames(std::int64_t at, std::int64_t count);
  bool DeleteRange(std::int64_t at, std::int64_t count) override { return DeleteFrames(at, count); }
  bool InsertRange(std::int64_t at, std::int64_t count) override { return InsertFrames(at, count); }
  // Writes silence frames at the position.
  std::int64_t WriteSilence(std::int64_t frames) override;
  // Keeps the format and empties the file.
  bool Truncate();
  bool SetConvert8(bool on);
  bool Convert8() const { return convert8_; }

  char TypeTag() const override { return 'W'; }
  // Bytes of one frame in the caller's buffer.
  int UnitSize() const override;

  // The chunks a result of this file carries (see core/riff_chunks.h), read from the file, with its
  // length and rate. Chunks larger than kMaxCarriedChunk are left behind.
  ChunkCarry ChunksToCarry();
  // For a new file (opened with create) that holds no frames yet: places the chunks between the
  // format and the data, the descriptive ones at once, the ones with sample positions as JUNK until
  // the file has the source's rate and length (every header write brings them up to date, so a
  // result cut short never points at sound it lacks). They are laid out again by every header write
  // while the file is still empty, so the coding history names the format finally set. False when
  // the file is not such a file or a write failed.
  bool CarryChunks(ChunkCarry carry);
  // The one way a new result takes its source's chunks: ChunksToCarry of the source, the history
  // ("velt declick threshold=6") for the coding history, then CarryChunks.
  bool TakeChunksFrom(WaveFile& source, std::string history);
  static constexpr std::int64_t kMaxCarriedChunk = 16 << 20;

  // The data chunk promised more than the file holds; the header's sizes are those of what is there.
  bool Truncated() const { return truncated_; }
  std::int64_t PromisedFrames() const { return promisedFrames_; }
  // The format chunk is in the extensible layout (the header presents its subformat's tag).
  bool Extensible() const { return extensible_; }
  bool IsRaw() const { return raw_; }
  std::int64_t DataOffset() const { return dataOffset_; }
  bool HasTrailingChunks() const { return hasTrailingChunks_; }
  std::int64_t TrailingBytes() const { return trailingBytes_; }
  std::int64_t DataEnd() const { return dataEnd_; }
  // Every chunk met while reading the header and after the data, in file order.
  const std::vector<ChunkInfo>& Chunks() const { return chunks_; }

 private:
  // Empty when the header was read; otherwise why not, in words.
  std::string ReadHeader();
  bool Relayout();
  bool SyncTimelineChunks();
  void ResetState();
  // Sizes from the file's size; false when the length cannot be had.
  bool RefreshSizes();
  bool WriteHeaderBytes();
  // Grows the data chunk by bytes in front of the trailing chunks.
  bool GrowDataChunk(std::int64_t bytes);
  // After the data end moved, keeps the trailing chunks on an even offset.
  bool KeepTrailingAligned();
  std::int64_t BytePosition() { return BufferedFile::GetPosition(); }

  WaveHeader header_;
  bool headerValid_ = false;
  bool convert8_ = true;
  bool raw_ = false;
  std::int64_t dataOffset_ = 44;
  std::int64_t fmtBodyOffset_ = 20;
  bool modified_ = false;
  bool hasTrailingChunks_ = false;
  std::int64_t trailingBytes_ = 0;
  std::int64_t dataEnd_ = 44;
  bool trailingPadded_ = false;  // the trailing region starts with a pad byte
  std::int64_t beyondRiff_ = 0;  // bytes after the RIFF chunk's end, kept outside it
  std::vector<ChunkInfo> chunks_;
  std::vector<std::uint8_t> scratch8_;
  std::vector<std::uint8_t> sampleBytes_;  // the float path's bytes, grown to the largest block
  bool extensible_ = false;
  std::int16_t storedFormatTag_ = WaveHeader::kFormatPcm;
  bool truncated_ = false;
  std::int64_t promisedFrames_ = 0;
  bool created_ = false;
  ChunkCarry carry_;
  struct PlacedChunk {
    std::int64_t offset;  // of the chunk header
    std::size_t index;    // in carry_.chunks
    bool active;          // written under its own identifier, not as JUNK
  };
  std::vector<PlacedChunk> placed_;
};

}  // namespace velt
