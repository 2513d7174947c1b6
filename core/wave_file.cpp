/*
 * Reads, writes and edits RIFF WAVE soundfiles on top of BufferedFile, keeping the header on disk
 * in step with the sound. Open resets all state and then takes one of three paths: a caller's raw
 * format for headerless data, a created file whose header is written at once, or an existing file
 * that ReadHeader walks chunk by chunk, recording the data chunk's offset and end and any bytes
 * that trail it. Reads, writes and seeks count in frames of blockAlign bytes from dataOffset_.
 * Frame inserts and deletes, SetHeader and FlushHeader recompute the sizes with RefreshSizes and
 * store them with WriteHeaderBytes; plain writes only mark the sizes stale. Chunks carried from a
 * source file are laid out by Relayout, and SyncTimelineChunks switches them between their own id
 * and JUNK as rate and length match or stop matching.
 */
#include "core/wave_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "core/byte_io.h"
#include "core/temporary_folder.h"
#include "core/texts.h"
#include "core/user_interface.h"

namespace velt {

// Read and Write pass bytes between file and caller without swapping, so multi-byte samples arrive
// in host order only on a little-endian host.
static_assert(std::endian::native == std::endian::little, "sample data is handed to callers as stored");

namespace {

// Chunk identifiers in the wild are letters, digits, blanks and underscores ("fmt ", "id3 ", "_PMX").
bool LooksLikeChunkId(const std::uint8_t* p) {
  // Any byte outside that set, control bytes and punctuation included, means there is no
  // identifier here. The chunk walk uses this test to find where the chunk after an odd-sized
  // chunk starts.
  for (int i = 0; i < 4; ++i) {
    const int ch = p[i];
    const bool alnum = (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
    if (!alnum && ch != ' ' && ch != '_') return false;
  }
  return true;
}

// One run opens its source several times (its format, the frame's checks, the tool itself): the user
// is told once per process that a file is cut short, not at every open. A file that changes size is
// told about again.
bool FirstWarningOf(const std::string& path, std::int64_t size) {
  // The mutex guards the (path, size) pairs already warned about, a set that lives as long as the
  // process. For example, cut.wav at 2447 bytes is warned about once, and again only after its
  // size changes.
  static std::mutex mutex;
  static std::set<std::pair<std::string, std::int64_t>> told;
  const std::lock_guard lock(mutex);
  return told.emplace(path, size).second;
}

}  // namespace

WaveFile::WaveFile(UserInterface* ui) : BufferedFile(ui) {}

// Puts every field back to the canonical 44-byte layout, fmt body at 20 and data at 44, so nothing
// from an earlier file opened on this object carries into the next.
void WaveFile::ResetState() {
  header_ = WaveHeader{};
  headerValid_ = false;
  raw_ = false;
  dataOffset_ = 44;
  fmtBodyOffset_ = 20;
  modified_ = false;
  hasTrailingChunks_ = false;
  trailingBytes_ = 0;
  dataEnd_ = 44;
  trailingPadded_ = false;
  beyondRiff_ = 0;
  chunks_.clear();
  extensible_ = false;
  storedFormatTag_ = WaveHeader::kFormatPcm;
  truncated_ = false;
  promisedFrames_ = 0;
  created_ = false;
  carry_ = ChunkCarry{};
  placed_.clear();
}

// A successful create or read ends with a seek to frame 0. The raw path returns before that seek.
bool WaveFile::Open(const std::string& path, unsigned mode, const WaveHeader* rawFormat) {
  ResetState();
  if (!BufferedFile::Open(path, mode)) return false;
  if (rawFormat) {
    // Every frame count divides by blockAlign, so a raw format without a positive value is
    // refused.
    if (rawFormat->blockAlign <= 0) {
      Close();
      return false;
    }
    raw_ = true;
    header_ = *rawFormat;
    dataOffset_ = 0;
    fmtBodyOffset_ = 0;
    headerValid_ = true;
    RefreshSizes();
    return true;
  }
  if (mode & kOpenCreate) {
    headerValid_ = true;
    created_ = true;
    dataEnd_ = dataOffset_;
    if (!WriteHeaderBytes()) return false;
  } else {
    std::string why = ReadHeader();
    // A cut file may only be read. Asked for writing, it fails here with its counts, for example
    // 2403 bytes / 4 = 600 of 1000 frames.
    if (why.empty() && truncated_ && Writable()) {
      why = fmt::format(
          "it is cut short ({} of {} frames are there), and Velt opens such a file only for reading",
          header_.dataSize / header_.blockAlign, promisedFrames_);
    }
    if (!why.empty()) {
      SetOk(false);
      // The refusal takes the form "<header text> <path>: <reason>." The full stop is added here,
      // so reasons are written without one.
      Report(fmt::format("{} {}: {}.", text::kCouldntReadHeader, path, why));
      Close();
      return false;
    }
    // The warning is given only when file errors are reported, an interface exists, and this path
    // at this size has not been warned about in this process.
    if (truncated_ && ReportFileErrors() && Interface() && FirstWarningOf(path, GetLength64())) {
      Interface()->Warning(
          fmt::format(text::kCutShort, path, header_.dataSize / header_.blockAlign, promisedFrames_));
    }
  }
  // Frame 0 is where reading and writing start.
  return Seek(0, SeekOrigin::Begin) >= 0;
}

namespace {

// Why a file that does not begin "RIFF" ... "WAVE" is no soundfile, as far as its first bytes tell.
std::string NotRiffWave(const std::uint8_t* head, std::int64_t size) {
  // head holds at most the first 12 bytes and size says how many of them are valid, so each
  // signature test first checks that enough are there.
  if (size == 0) return "the file is empty";
  if (size >= 4 && std::memcmp(head, "RF64", 4) == 0) return "an RF64 file; Velt reads RIFF WAVE files";
  if (size >= 4 && std::memcmp(head, "RIFX", 4) == 0)
    return "a big-endian RIFX file; Velt reads RIFF WAVE files";
  if (size >= 4 && std::memcmp(head, "FORM", 4) == 0)
    return "not a RIFF WAVE file (it looks like an AIFF file)";
  const bool id3 = size >= 3 && std::memcmp(head, "ID3", 3) == 0;
  // An MPEG audio frame starts with a sync of eleven set bits: 0xFF, then the top three bits of
  // the next byte.
  const bool mpeg = size >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0;
  if (id3 || mpeg) return "not a RIFF WAVE file (it looks like MPEG audio, an MP3 file)";
  return "not a RIFF WAVE file";
}

}  // namespace

// Walks the chunks from byte 12 in order: those before fmt, the fmt body, those up to data, then
// those after data, recording each one in chunks_. Returns an empty string on success and
// otherwise the reason, which Open turns into a message.
std::string WaveFile::ReadHeader() {
  const std::int64_t fileSize = GetLength64();
  if (fileSize < 0) return "its size cannot be had";

  // Forty bytes hold the 12-byte file head first and later the fmt body, which an extensible file
  // fills completely.
  std::array<std::uint8_t, 40> bytes{};
  // A file shorter than 12 bytes is still read in full, so NotRiffWave can say what it is.
  const std::int64_t headSize = std::min<std::int64_t>(fileSize, 12);
  if (ReadAt(0, bytes.data(), headSize) != headSize) return "its first bytes cannot be read";
  if (fileSize < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return NotRiffWave(bytes.data(), headSize);
  std::uint32_t riffSize = 0;
  {
    ByteReader r(std::span(bytes.data() + 4, 4));
    riffSize = r.u32();
  }
  // A RIFF size past the end of the file comes from a transfer cut short (recorders that stopped
  // before they wrote the sizes leave 0xFFFFFFFF) or from a writer that counted a pad byte it never
  // wrote: what the file holds is what counts. Only the data chunk may be the one cut (found below).
  if (riffSize < 4) return fmt::format("its RIFF size ({}) is damaged", riffSize);
  // Clamped to the file: a 0xFFFFFFFF size in a 2447-byte file becomes 2439.
  header_.riffSize = static_cast<std::int32_t>(std::min<std::int64_t>(riffSize, fileSize - 8));

  struct Chunk {
    char id[5] = {};
    std::uint32_t size = 0;
  };
  // Reads a chunk header; "fits" tells whether its body lies within the file.
  auto readChunk = [&](std::int64_t at, Chunk& chunk, bool& fits) {
    // Fewer than 8 bytes left means there is no chunk header. fits compares the size with the
    // bytes after the header, in 64 bits, so a size near 4 GiB cannot overflow the comparison.
    if (at + 8 > fileSize) return false;
    std::uint8_t head[8];
    if (ReadAt(at, head, 8) != 8) return false;
    std::memcpy(chunk.id, head, 4);
    ByteReader r(std::span(head + 4, 4));
    chunk.size = r.u32();
    fits = chunk.size <= static_cast<std::uint64_t>(fileSize - at - 8);
    return true;
  };
  // A plausible chunk header: a printable identifier and a size that fits in the file.
  auto idAt = [&](std::int64_t at) {
    std::uint8_t head[8];
    if (at + 8 > fileSize || ReadAt(at, head, 8) != 8 || !LooksLikeChunkId(head)) return false;
    ByteReader r(std::span(head + 4, 4));
    return r.u32() <= static_cast<std::uint64_t>(fileSize - at - 8);
  };
  // RIFF pads a chunk of odd size with one byte; files from writers that forgot the pad still read.
  auto next = [&](std::int64_t at, std::uint32_t size) -> std::int64_t {
    const std::int64_t end = at + 8 + size;
    if ((size & 1) == 0) return end;
    if (idAt(end + 1)) return end + 1;
    if (idAt(end)) return end;
    return end + 1;
  };
  auto cutInside = [](const Chunk& chunk) {
    return fmt::format("the file ends inside its \"{}\" chunk", chunk.id);
  };

  std::int64_t pos = 12;
  Chunk chunk;
  bool fits = false;
  // Before fmt, a chunk that runs past the end is fatal, because only the data chunk may be the
  // one cut.
  for (;;) {
    if (!readChunk(pos, chunk, fits)) return "it has no format chunk";
    if (!fits) return cutInside(chunk);
    chunks_.push_back({chunk.id, pos, chunk.size});
    if (std::memcmp(chunk.id, "fmt ", 4) == 0) break;
    pos = next(pos, chunk.size);
  }
  fmtBodyOffset_ = pos + 8;
  // At most 40 bytes of the fmt body are read; any bytes beyond them are not looked at.
  const std::int64_t fmtRead = std::min<std::int64_t>(chunk.size, static_cast<std::int64_t>(bytes.size()));
  if (ReadAt(fmtBodyOffset_, bytes.data(), fmtRead) != fmtRead) return "its format chunk cannot be read";
  // A non-empty reason from DecodeFormatChunk refuses the file.
  FormatChunk fmtChunk;
  if (std::string why =
          DecodeFormatChunk(std::span(bytes.data(), static_cast<std::size_t>(fmtRead)), header_, fmtChunk);
      !why.empty())
    return why;
  extensible_ = fmtChunk.extensible;
  storedFormatTag_ = fmtChunk.storedTag;
  // header_ always describes a 16-byte fmt body; the stored chunk's real length is kept in chunks_
  // and reflected in fmtBodyOffset_.
  header_.fmtSize = 16;
  pos = next(pos, chunk.size);

  // The data chunk is accepted before its fit is checked, so only the data chunk may run past the
  // end; any other chunk that does is refused.
  for (;;) {
    if (!readChunk(pos, chunk, fits)) return "it has no data chunk";
    if (std::memcmp(chunk.id, "data", 4) == 0) break;
    if (!fits) return cutInside(chunk);
    chunks_.push_back({chunk.id, pos, chunk.size});
    pos = next(pos, chunk.size);
  }
  chunks_.push_back({chunk.id, pos, chunk.size});
  dataOffset_ = pos + 8;
  if (!fits) {
    // A transfer cut short: the data chunk promises more than the file holds. What is there is read,
    // and the file is kept as it is (read only), so the evidence of the cut stays.
    truncated_ = true;
    // The declared size gives the promised frames: 4000 bytes / 4 = 1000.
    promisedFrames_ = chunk.size / header_.blockAlign;
    // The data chunk did not fit, so what it holds is the rest of the file and nothing trails it.
    const std::int64_t held = std::min<std::int64_t>(fileSize - dataOffset_, chunk.size);
    header_.dataSize = static_cast<std::int32_t>(held);
    header_.riffSize = static_cast<std::int32_t>(fileSize - 8);
    dataEnd_ = dataOffset_ + held;
    trailingBytes_ = fileSize - dataEnd_;
    hasTrailingChunks_ = trailingBytes_ != 0;
    beyondRiff_ = 0;
    headerValid_ = true;
    return {};
  }
  // Checked before the cast, so the size fits the 32-bit field.
  if (chunk.size > static_cast<std::uint32_t>(kMaxFileSize)) return "its data chunk is damaged";
  header_.dataSize = static_cast<std::int32_t>(chunk.size);
  dataEnd_ = dataOffset_ + header_.dataSize;
  // The RIFF size, clamped above, must reach at least the end of the data.
  if (header_.riffSize + std::int64_t{8} < dataEnd_) {
    return fmt::format("its RIFF size ({}) ends before its data chunk does", header_.riffSize);
  }

  // Whatever follows the data chunk stays behind it, byte for byte.
  trailingBytes_ = fileSize - dataEnd_;
  hasTrailingChunks_ = trailingBytes_ != 0;
  // These are bytes past the RIFF's declared end; RefreshSizes keeps them out of the RIFF size.
  beyondRiff_ = fileSize - (header_.riffSize + std::int64_t{8});
  if (hasTrailingChunks_) {
    std::int64_t at = dataEnd_;
    // The data ends at an odd offset, there is no chunk there, but there is one a byte later: the
    // file carries a pad byte after its data, and later edits keep that layout.
    if ((dataEnd_ & 1) && !idAt(at) && idAt(at + 1)) {
      trailingPadded_ = true;
      ++at;
    }
    Chunk tail;
    // Chunks after the data are recorded only within the RIFF size and only while each one fits.
    // The first that does not fit ends the walk, but its bytes still stay behind the data.
    while (at < header_.riffSize + std::int64_t{8} && readChunk(at, tail, fits) && fits) {
      chunks_.push_back({tail.id, at, tail.size});
      at = next(at, tail.size);
    }
  }
  headerValid_ = true;
  return {};
}

// Derives the sizes from the file's length rather than from counted writes: the data is everything
// between the header and the trailing bytes. For example, a 1680-byte file with data at 80 and
// nothing trailing has 1600 data bytes and a RIFF size of 1672.
bool WaveFile::RefreshSizes() {
  const std::int64_t fileSize = GetLength64();
  if (fileSize < 0) return false;
  if (raw_) {
    header_.dataSize = static_cast<std::int32_t>(fileSize);
    dataEnd_ = fileSize;
    return true;
  }
  const std::int64_t data = std::max<std::int64_t>(0, fileSize - dataOffset_ - trailingBytes_);
  header_.dataSize = static_cast<std::int32_t>(data);
  header_.riffSize = static_cast<std::int32_t>(std::max<std::int64_t>(4, fileSize - 8 - beyondRiff_));
  dataEnd_ = dataOffset_ + data;
  return true;
}

bool WaveFile::WriteHeaderBytes() {
  if (raw_) return true;
  // A new file that carries chunks lays its header out again while it holds no sound, so that the
  // coding history names the format the caller settled on.
  if (created_ && !carry_.chunks.empty() && header_.dataSize == 0 && !hasTrailingChunks_) return Relayout();
  if (dataOffset_ == 44 && fmtBodyOffset_ == 20) {
    const auto bytes = header_.Encode();
    return WriteAt(0, bytes.data(), static_cast<std::int64_t>(bytes.size())) == 44;
  }
  // A longer header is patched field by field so that every other byte of it survives.
  std::array<std::uint8_t, 16> bytes{};
  ByteWriter riff(bytes);
  riff.literal("RIFF");
  riff.i32(header_.riffSize);
  riff.literal("WAVE");
  if (WriteAt(0, bytes.data(), 12) != 12) return false;
  ByteWriter fmt(bytes);
  // An extensible file keeps its stored tag so that it stays extensible; the real format goes into
  // the subformat below.
  fmt.i16(extensible_ ? storedFormatTag_ : header_.formatTag);
  fmt.i16(header_.channels);
  fmt.i32(header_.samplesPerSec);
  fmt.i32(header_.avgBytesPerSec);
  fmt.i16(header_.blockAlign);
  fmt.i16(header_.bitsPerSample);
  if (WriteAt(fmtBodyOffset_, bytes.data(), 16) != 16) return false;
  if (extensible_) {
    // The valid bits and the subformat follow the format when a caller changed it.
    ByteWriter valid(bytes);
    // Valid bits are set to the container's width, so a file read with 20 valid bits in 24 is
    // written back with 24.
    valid.i16(header_.bitsPerSample);
    // Offsets inside the extensible body: valid bits at 18, after the 16-byte base and the 2-byte
    // extension size; the subformat code at 24, after the 4-byte channel mask. Only the first two
    // bytes of the subformat change.
    if (WriteAt(fmtBodyOffset_ + 18, bytes.data(), 2) != 2) return false;
    ByteWriter subformat(bytes);
    subformat.i16(header_.formatTag == WaveHeader::kFormatFloat ? WaveHeader::kFormatFloat
                                                                : WaveHeader::kFormatPcm);
    if (WriteAt(fmtBodyOffset_ + 24, bytes.data(), 2) != 2) return false;
  }
  ByteWriter size(bytes);
  size.i32(header_.dataSize);
  // The data chunk's size field is the 4 bytes just before the data.
  if (WriteAt(dataOffset_ - 4, bytes.data(), 4) != 4) return false;
  // Timeline chunks are switched last, once dataSize is current.
  return SyncTimelineChunks();
}

namespace {

// Writes an 8-byte header whose size field is the body's unpadded length, then the body (or as
// many zeros when blank), then a zero pad byte for an odd length. A 5-byte body takes 14 bytes.
void PutChunk(std::vector<std::uint8_t>& out, std::string_view id, std::span<const std::uint8_t> body,
              bool blank) {
  std::array<std::uint8_t, 8> head{};
  ByteWriter w(head);
  w.literal(id);
  w.u32(static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), head.begin(), head.end());
  if (blank) {
    out.insert(out.end(), body.size(), 0);
  } else {
    out.insert(out.end(), body.begin(), body.end());
  }
  if (body.size() & 1) out.push_back(0);
}

}  // namespace

// Rewrites the whole header of an empty created file: the canonical RIFF header and fmt chunk,
// each carried chunk in order, then an empty data chunk. The file is then cut at that point.
bool WaveFile::Relayout() {
  std::vector<std::uint8_t> bytes;
  std::vector<ChunkInfo> chunks;
  std::vector<PlacedChunk> placed;
  const std::array<std::uint8_t, WaveHeader::kSize> canonical = header_.Encode();
  // The first 36 canonical bytes end with the 16-byte fmt body; the data chunk is added after the
  // carried chunks.
  bytes.insert(bytes.end(), canonical.begin(), canonical.begin() + 36);  // up to the fmt body's end
  chunks.push_back({"fmt ", 12, 16});
  const bool sameRate = header_.samplesPerSec == carry_.sourceRate;
  // The result holds no frames yet, so it has the source's length only when the source had none.
  const bool sameLength = carry_.sourceFrames == 0;
  for (std::size_t i = 0; i < carry_.chunks.size(); ++i) {
    const CarriedChunk& chunk = carry_.chunks[i];
    const auto at = static_cast<std::int64_t>(bytes.size());
    if (chunk.role == ChunkRole::Timeline) {
      // Positions at another rate point at the wrong sound; such chunks are not carried at all. At
      // the source's rate they wait as JUNK until the result has the source's length.
      if (!sameRate) continue;
      const bool active = sameLength;
      // A waiting chunk is JUNK of the same size with a zeroed body, so SyncTimelineChunks can
      // later put the real chunk in its place without moving anything.
      PutChunk(bytes, active ? chunk.id : "JUNK", chunk.body, !active);
      placed.push_back({at, i, active});
      chunks.push_back({active ? chunk.id : "JUNK", at, static_cast<std::int64_t>(chunk.body.size())});
    } else if (chunk.id == "bext") {
      // bext is rebuilt for the result from the source's body, the new header, the source rate and
      // the history.
      const std::vector<std::uint8_t> body =
          BextForResult(chunk.body, header_, carry_.sourceRate, carry_.history);
      PutChunk(bytes, chunk.id, body, false);
      chunks.push_back({chunk.id, at, static_cast<std::int64_t>(body.size())});
    } else {
      PutChunk(bytes, chunk.id, chunk.body, false);
      chunks.push_back({chunk.id, at, static_cast<std::int64_t>(chunk.body.size())});
    }
  }
  const auto dataAt = static_cast<std::int64_t>(bytes.size());
  chunks.push_back({"data", dataAt, 0});
  PutChunk(bytes, "data", {}, false);
  const auto total = static_cast<std::int64_t>(bytes.size());
  // A header too large for the file limit fails before anything is written.
  if (total > kMaxFileSize) return false;
  ByteWriter riff(std::span<std::uint8_t>(bytes).subspan(4, 4));
  riff.u32(static_cast<std::uint32_t>(total - 8));

  if (WriteAt(0, bytes.data(), total) != total) return false;
  // Setting the end of the file at the header's end drops whatever the file held beyond it.
  if (BufferedFile::Seek(total, SeekOrigin::Begin) < 0 || !BufferedFile::SetEndOfFile()) return false;
  // The layout now starts canonically, so the fmt body is at 20, and the data starts after the
  // carried chunks.
  fmtBodyOffset_ = 20;
  dataOffset_ = total;
  dataEnd_ = total;
  header_.dataSize = 0;
  header_.riffSize = static_cast<std::int32_t>(total - 8);
  chunks_ = std::move(chunks);
  placed_ = std::move(placed);
  return true;
}

// Chunks wait while the result differs from the source in rate or length, and come back when both
// match. A 1000-frame source at 44100 gives JUNK when the result has 500 frames and the real chunk
// at 1000.
bool WaveFile::SyncTimelineChunks() {
  if (placed_.empty()) return true;
  const bool keep = header_.samplesPerSec == carry_.sourceRate &&
                    header_.dataSize / header_.blockAlign == carry_.sourceFrames;
  for (PlacedChunk& place : placed_) {
    if (place.active == keep) continue;
    const CarriedChunk& chunk = carry_.chunks[place.index];
    std::vector<std::uint8_t> bytes;
    PutChunk(bytes, keep ? chunk.id : "JUNK", chunk.body, !keep);
    // The pad byte is already on disk, so only the header and body are written: a 7-byte body
    // writes 15 of its 16 bytes.
    const auto count = static_cast<std::int64_t>(bytes.size() - (chunk.body.size() & 1));
    if (WriteAt(place.offset, bytes.data(), count) != count) return false;
    place.active = keep;
    // Entries are matched by offset, so the recorded id follows the switch.
    for (ChunkInfo& info : chunks_) {
      if (info.offset == place.offset) info.id = keep ? chunk.id : "JUNK";
    }
  }
  return true;
}

// Gathers the chunks worth carrying into a new result, together with the source's length and rate,
// which decide whether timeline chunks stay active.
ChunkCarry WaveFile::ChunksToCarry() {
  ChunkCarry carry;
  // GetLength gives -1 on failure; that is counted as 0 frames.
  carry.sourceFrames = std::max<std::int64_t>(0, GetLength());
  carry.sourceRate = header_.samplesPerSec;
  for (const ChunkInfo& info : chunks_) {
    if (info.size > kMaxCarriedChunk) continue;
    std::array<std::uint8_t, 4> type{};
    // Up to 4 body bytes serve as the chunk's type for RoleOfChunk; a shorter body gives fewer.
    const std::int64_t typeBytes = std::min<std::int64_t>(4, info.size);
    // A failed read stops the scan, and what was gathered so far is returned.
    if (ReadAt(info.offset + 8, type.data(), typeBytes) != typeBytes) break;
    const ChunkRole role = RoleOfChunk(info.id, std::span(type.data(), static_cast<std::size_t>(typeBytes)));
    if (role == ChunkRole::Other) continue;
    CarriedChunk chunk{info.id, std::vector<std::uint8_t>(static_cast<std::size_t>(info.size)), role};
    if (ReadAt(info.offset + 8, chunk.body.data(), info.size) != info.size) break;
    carry.chunks.push_back(std::move(chunk));
  }
  return carry;
}

bool WaveFile::TakeChunksFrom(WaveFile& source, std::string history) {
  ChunkCarry carry = source.ChunksToCarry();
  // The history travels with the chunks and is used when bext is rebuilt.
  carry.history = std::move(history);
  return CarryChunks(std::move(carry));
}

bool WaveFile::CarryChunks(ChunkCarry carry) {
  // Only a newly created, non-raw file without trailing chunks takes chunks.
  if (!IsOpen() || raw_ || !created_ || hasTrailingChunks_) return false;
  carry_ = std::move(carry);
  placed_.clear();
  if (carry_.chunks.empty()) return true;
  // Chunks can be placed only while the file holds no sound.
  if (!RefreshSizes() || header_.dataSize != 0) return false;
  return Relayout();
}

bool WaveFile::OpenTemporary(TemporaryFolder& folder) {
  return OpenFreshName(folder, "wav", [this](const std::string& name) {
    return Open(name, kOpenCreateReadWrite | kOpenExclusive, nullptr);
  });
}

// Path, mode, raw format and carried chunks are saved before Close, because the reopen's
// ResetState clears them.
bool WaveFile::Recreate() {
  const std::string path = GetPath();
  const unsigned mode = OpenMode();
  const bool wasRaw = raw_;
  const WaveHeader format = header_;
  ChunkCarry carry = std::move(carry_);
  Close();
  // kOpenCreate is added to the old mode, and a raw file gets its old format back as the raw
  // format.
  if (!Open(path, mode | kOpenCreate, wasRaw ? &format : nullptr)) return false;
  // The chunks a new result carries stay with it when it is emptied and begun again.
  return carry.chunks.empty() || CarryChunks(std::move(carry));
}

bool WaveFile::GetHeader(WaveHeader& out) {
  // Sizes are refreshed first if frames were written, so the copy is current. The result says
  // whether a header was ever set or read.
  if (IsOpen() && modified_) RefreshSizes();
  out = header_;
  return headerValid_;
}

bool WaveFile::SetHeader(const WaveHeader& format) {
  // A format without a positive block align, channel count and rate is refused, and header_ is
  // left as it was.
  if (format.blockAlign <= 0 || format.channels <= 0 || format.samplesPerSec <= 0) return false;
  header_ = format;
  header_.fmtSize = 16;
  headerValid_ = true;
  if (!IsOpen()) return true;
  if (!RefreshSizes()) return false;
  return WriteHeaderBytes();
}

bool WaveFile::FlushHeader() {
  // A raw file has no header to flush, so it reports success; a closed file reports failure.
  if (raw_ || !IsOpen()) return raw_;
  const bool wasOk = ok();
  // The failure flag is cleared for the header write and restored after it, so an earlier failure
  // still shows.
  SetOk(true);
  const bool written = RefreshSizes() && WriteHeaderBytes();
  if (!wasOk) SetOk(false);
  return written;
}

// Bytes per frame as the caller's buffer holds them: widened 8-bit samples take 2 bytes each, so
// stereo 8-bit is 4 rather than the stored 2.
int WaveFile::UnitSize() const {
  if (header_.bitsPerSample == 8 && convert8_) return header_.channels * 2;
  return header_.blockAlign;
}

std::int64_t WaveFile::Read(void* buffer, std::int64_t frames) {
  if (frames <= 0) return ok() && IsOpen() ? 0 : -1;
  const std::int64_t align = header_.blockAlign;
  // With chunks after the data, reading stops at dataEnd_: 10 bytes left at 4 per frame give 2
  // frames.
  if (hasTrailingChunks_) {
    const std::int64_t left = std::max<std::int64_t>(0, dataEnd_ - BytePosition());
    frames = std::min(frames, left / align);
    if (frames == 0) return ok() && IsOpen() ? 0 : -1;
  }
  const std::int64_t got = BufferedFile::Read(buffer, frames * align);
  if (got < 0) return -1;
  // A partial frame at the end of the file is left unread.
  if (got % align) BufferedFile::Seek(-(got % align), SeekOrigin::Current);
  const std::int64_t framesRead = got / align;
  if (header_.bitsPerSample == 8 && convert8_) {
    // Widened in place from the last byte backwards, so no second buffer is needed.
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    auto* samples = static_cast<std::int16_t*>(buffer);
    // Working backwards, sample i goes to bytes 2i and 2i+1, which are never below i, and every
    // byte above i has already been read. Byte 82 becomes (82 - 128) × 256 = -11776. The buffer
    // must hold UnitSize bytes per frame.
    for (std::int64_t i = framesRead * header_.channels; i-- > 0;) {
      samples[i] = static_cast<std::int16_t>((bytes[i] - 128) * 256);
    }
  }
  return framesRead;
}

std::int64_t WaveFile::Write(const void* buffer, std::int64_t frames) {
  if (frames <= 0) return ok() && IsOpen() ? 0 : -1;
  if (!ok() || !IsOpen()) return -1;
  const std::int64_t bytes = frames * header_.blockAlign;
  // With chunks after the data, a write past dataEnd_ first grows the data chunk, so the trailing
  // chunks move back instead of being overwritten. If that fails, no frame is written.
  if (hasTrailingChunks_) {
    const std::int64_t end = BytePosition() + bytes;
    if (end > dataEnd_ && !GrowDataChunk(end - dataEnd_)) return 0;
  }
  const void* data = buffer;
  if (header_.bitsPerSample == 8 && convert8_) {
    const auto count = static_cast<std::size_t>(frames * header_.channels);
    if (scratch8_.size() < count) scratch8_.resize(count);
    const auto* samples = static_cast<const std::int16_t*>(buffer);
    for (std::size_t i = 0; i < count; ++i) {
      // Narrowing keeps the high byte: -11776 / 256 + 128 = 82.
      scratch8_[i] = static_cast<std::uint8_t>(samples[i] / 256 + 128);
    }
    data = scratch8_.data();
  }
  // The sizes are now stale; GetLength, GetHeader and a seek from the end refresh them.
  modified_ = true;
  const std::int64_t put = BufferedFile::Write(data, bytes);
  if (put < 0) return -1;
  return put / header_.blockAlign;
}

// Reads the stored bytes with 8-bit widening switched off, so DecodeSamples gets the file's own
// format, then restores the switch.
std::int64_t WaveFile::ReadSamples(float* buffer, std::int64_t frames) {
  if (frames <= 0) return Read(static_cast<void*>(nullptr), frames);
  const auto bytes = static_cast<std::size_t>(frames * header_.blockAlign);
  if (sampleBytes_.size() < bytes) sampleBytes_.resize(bytes);
  const bool convert = convert8_;
  convert8_ = false;
  const std::int64_t got = Read(static_cast<void*>(sampleBytes_.data()), frames);
  convert8_ = convert;
  if (got > 0)
    DecodeSamples(Format(), sampleBytes_.data(), static_cast<std::size_t>(got * header_.channels), buffer);
  return got;
}

std::int64_t WaveFile::WriteSamples(const float* buffer, std::int64_t frames) {
  if (frames <= 0) return Write(static_cast<const void*>(nullptr), frames);
  const auto bytes = static_cast<std::size_t>(frames * header_.blockAlign);
  if (sampleBytes_.size() < bytes) sampleBytes_.resize(bytes);
  // Encodes into stored bytes first, then writes them with widening off, so 8-bit bytes are not
  // narrowed a second time.
  EncodeSamples(Format(), buffer, static_cast<std::size_t>(frames * header_.channels), sampleBytes_.data());
  const bool convert = convert8_;
  convert8_ = false;
  const std::int64_t put = Write(static_cast<const void*>(sampleBytes_.data()), frames);
  convert8_ = convert;
  return put;
}

std::int64_t WaveFile::Seek(std::int64_t frames, SeekOrigin origin) {
  // Frames become bytes. Begin and End are measured from the start of the data, Current from the
  // present position.
  const std::int64_t distance = frames * header_.blockAlign;
  switch (origin) {
    case SeekOrigin::Begin:
      return BufferedFile::Seek(dataOffset_ + distance, SeekOrigin::Begin);
    case SeekOrigin::Current:
      return BufferedFile::Seek(distance, SeekOrigin::Current);
    case SeekOrigin::End:
      if (modified_) RefreshSizes();
      // From the end, the data size is refreshed first if frames were written.
      return BufferedFile::Seek(dataOffset_ + header_.dataSize + distance, SeekOrigin::Begin);
  }
  return -1;
}

std::int64_t WaveFile::GetPosition() {
  return (BytePosition() - dataOffset_) / header_.blockAlign;
}

std::int64_t WaveFile::GetLength() {
  // A raw file's length is all of its data, so it is refreshed every time.
  if (modified_ || raw_) {
    if (!RefreshSizes()) return -1;
  }
  // For example, a cut file holding 2403 data bytes at 4 per frame has 600 frames.
  return header_.dataSize / header_.blockAlign;
}

std::int64_t WaveFile::Duration() {
  GetLength();
  // Falls back to rate × block align when the byte rate is zero, and gives 0 when both are zero.
  // The result is in whole seconds: 400000 bytes at 176400 per second give 2.
  const std::int64_t perSecond = header_.avgBytesPerSec > 0
                                     ? header_.avgBytesPerSec
                                     : std::int64_t{header_.samplesPerSec} * header_.blockAlign;
  return perSecond > 0 ? header_.dataSize / perSecond : 0;
}

bool WaveFile::GrowDataChunk(std::int64_t bytes) {
  // The new bytes go in at the end of the data, moving the trailing chunks back; then the pad
  // byte, sizes and header follow.
  if (!BufferedFile::InsertRange(dataEnd_, bytes)) return false;
  dataEnd_ += bytes;
  header_.dataSize = static_cast<std::int32_t>(dataEnd_ - dataOffset_);
  if (!KeepTrailingAligned()) return false;
  if (!RefreshSizes()) return false;
  return WriteHeaderBytes();
}

// RIFF chunks start at even offsets. When the data ends at an odd offset, a zero pad byte goes in
// before the trailing chunks; when it ends even, an earlier pad comes out. trailingBytes_ follows,
// so RefreshSizes still finds the end of the data. For example, 101 mono 8-bit bytes from 44 end
// at 145 and get a pad.
bool WaveFile::KeepTrailingAligned() {
  if (!hasTrailingChunks_) return true;
  const bool odd = (dataEnd_ & 1) != 0;
  if (odd && !trailingPadded_) {
    if (!BufferedFile::InsertRange(dataEnd_, 1)) return false;
    const std::uint8_t zero = 0;
    if (WriteAt(dataEnd_, &zero, 1) != 1) return false;
    trailingPadded_ = true;
    ++trailingBytes_;
  } else if (!odd && trailingPadded_) {
    if (!BufferedFile::DeleteRange(dataEnd_, 1)) return false;
    trailingPadded_ = false;
    --trailingBytes_;
  }
  return true;
}

bool WaveFile::DeleteFrames(std::int64_t at, std::int64_t count) {
  if (!ok() || !IsOpen() || at < 0 || count < 0) return false;
  const std::int64_t length = GetLength();
  if (length < 0 || at > length) return false;
  // The count is clamped to the frames after at: length 600, at 590 and count 50 remove 10. An at
  // equal to the length removes nothing and succeeds.
  count = std::min(count, length - at);
  if (count == 0) return true;
  const std::int64_t bytes = count * header_.blockAlign;
  if (!BufferedFile::DeleteRange(dataOffset_ + at * header_.blockAlign, bytes)) return false;
  dataEnd_ -= bytes;
  header_.dataSize = static_cast<std::int32_t>(dataEnd_ - dataOffset_);
  if (!KeepTrailingAligned()) return false;
  if (!RefreshSizes()) return false;
  return WriteHeaderBytes();
}

bool WaveFile::InsertFrames(std::int64_t at, std::int64_t count) {
  if (!ok() || !IsOpen() || at < 0 || count < 0) return false;
  const std::int64_t length = GetLength();
  if (length < 0 || at > length) return false;
  if (count == 0) return true;
  const std::int64_t bytes = count * header_.blockAlign;
  // Inserted at the frame's byte offset; the data end, pad byte and header then follow as they do
  // after a deletion.
  if (!BufferedFile::InsertRange(dataOffset_ + at * header_.blockAlign, bytes)) return false;
  dataEnd_ += bytes;
  header_.dataSize = static_cast<std::int32_t>(dataEnd_ - dataOffset_);
  if (!KeepTrailingAligned()) return false;
  if (!RefreshSizes()) return false;
  return WriteHeaderBytes();
}

std::int64_t WaveFile::WriteSilence(std::int64_t frames) {
  // Zero 16-bit samples convert to the 8-bit zero (128), so one zero buffer serves every format.
  static constexpr std::int64_t kBytes = 4096;
  alignas(8) static const std::uint8_t kZeros[kBytes] = {};
  if (UnitSize() > kBytes) return 0;
  // Stereo 16-bit takes 4 bytes per frame, so each piece is 1024 frames. UnitSize is used because
  // Write reads the caller's units.
  const std::int64_t perPiece = kBytes / UnitSize();
  std::int64_t done = 0;
  while (done < frames) {
    const std::int64_t piece = std::min(perPiece, frames - done);
    const std::int64_t put = Write(kZeros, piece);
    if (put <= 0) break;
    done += put;
    // A short or failed write ends the loop, and the frames written so far are returned.
    if (put < piece) break;
  }
  return done;
}

bool WaveFile::Truncate() {
  const WaveHeader format = header_;
  // Recreate reopens the file as new, then the saved format is set again; a raw file already got
  // its format back as the raw format.
  if (!Recreate()) return false;
  return raw_ || SetHeader(format);
}

bool WaveFile::SetConvert8(bool on) {
  const bool previous = convert8_;
  convert8_ = on;
  return previous;
}

}  // namespace velt
