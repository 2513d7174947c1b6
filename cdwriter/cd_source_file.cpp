/*
 * Decides whether a file named by a cue sheet can feed an audio CD, and reads its audio
 * afterwards. InspectCdSource opens the file once for its length, then works by cue file type:
 * WAVE headers are checked through WaveFile, AIFF chunks are walked by hand in big-endian order,
 * and BINARY and MOTOROLA files are taken whole. The resulting CdSourceInfo (audio offset, length
 * and byte order) goes to CdSourceReader::Open. Its Read turns offsets counted from the start of
 * the audio into file positions, and swaps byte pairs when the source is big-endian.
 */
#include "cdwriter/cd_source_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/wave_file.h"

namespace velt::cd {

namespace {

// Bounds on the "fmt " chunk size; the upper bound also caps the AIFF COMM chunk.
constexpr std::int64_t kMinFmtChunk = 16;
constexpr std::int64_t kMaxFmtChunk = 80;

// Succeeds only when a "fmt " chunk of allowed size exists and the header matches CD audio
// exactly; on success info gets the data chunk's offset and the header's data size.
bool InspectWave(const std::string& path, CdSourceInfo& info) {
  WaveFile wave;  // no interface: quiet
  if (!wave.Open(path, kOpenRead)) return false;
  const WaveHeader& h = wave.Header();
  const auto fmt = std::find_if(wave.Chunks().begin(), wave.Chunks().end(),
                                [](const ChunkInfo& c) { return c.id == "fmt "; });
  if (fmt == wave.Chunks().end() || fmt->size < kMinFmtChunk || fmt->size > kMaxFmtChunk) return false;
  if (h.formatTag != WaveHeader::kFormatPcm || h.channels != 2 || h.samplesPerSec != 44100 ||
      h.blockAlign != 4 || h.bitsPerSample != 16) {
    return false;
  }
  info.dataOffset = wave.DataOffset();
  info.dataLength = h.dataSize;
  info.bigEndian = false;
  return true;
}

// Most significant byte first: bytes 00 00 01 02 give 258.
std::uint32_t BigU32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint16_t BigU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

// The 80-bit extended float of a COMM chunk's sample rate.
double Extended(const std::uint8_t* p) {
  // Sign in the top bit, a 15-bit exponent biased by 16383, and a 64-bit mantissa with an explicit
  // integer bit. For 44100 (0xAC44, top bit 15), the exponent is 16398 and the mantissa is 0xAC44
  // << 48, so mantissa × 2^(16398 − 16383 − 63) = 0xAC44 × 2^48 × 2^−48 = 44100.
  const int exponent = ((p[0] & 0x7F) << 8) | p[1];
  std::uint64_t mantissa = 0;
  for (int i = 2; i < 10; ++i)
    mantissa = mantissa << 8 | p[i];
  // All-zero exponent and mantissa is read as zero, ahead of the general formula.
  if (exponent == 0 && mantissa == 0) return 0.0;
  const double value = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
  return (p[0] & 0x80) ? -value : value;
}

// Walks the chunks after the 12-byte FORM header up to the form's stated end, and stops early once
// both COMM and SSND have been seen.
bool InspectAiff(const std::string& path, CdSourceInfo& info) {
  BufferedFile file;
  if (!file.Open(path, kOpenRead)) return false;
  const std::int64_t size = file.GetLength64();
  // One buffer serves the 12-byte form header, the 8-byte chunk headers, the 18 COMM bytes and the
  // 8 SSND bytes; 26 bytes covers the largest of these reads.
  std::array<std::uint8_t, 26> head{};
  if (size < 12 || file.Read(head.data(), 12) != 12) return false;
  if (std::memcmp(head.data(), "FORM", 4) != 0 || std::memcmp(head.data() + 8, "AIFF", 4) != 0) return false;
  // The FORM size counts neither the "FORM" id nor the size field itself, hence the added 8.
  const std::int64_t formEnd = std::int64_t{BigU32(head.data() + 4)} + 8;
  if (formEnd > size) return false;

  bool haveComm = false, haveSound = false;
  std::int64_t at = 12;
  while (at + 8 <= formEnd && !(haveComm && haveSound)) {
    // Each chunk header is reached by an explicit seek, so bodies that are not read are skipped.
    if (file.Seek(at, SeekOrigin::Begin) != at || file.Read(head.data(), 8) != 8) return false;
    const std::int64_t chunkSize = BigU32(head.data() + 4);
    const std::int64_t body = at + 8;
    if (body + chunkSize > formEnd) return false;
    if (std::memcmp(head.data(), "COMM", 4) == 0) {
      // COMM layout: channels at byte 0, a 4-byte frame count at 2 (not checked), bits at 6, and
      // the 80-bit rate at 8, 18 bytes in all.
      if (chunkSize < 18 || chunkSize > kMaxFmtChunk || file.Read(head.data(), 18) != 18) return false;
      const int channels = BigU16(head.data());
      const int bits = BigU16(head.data() + 6);
      if (channels != 2 || bits != 16 || Extended(head.data() + 8) != 44100.0) return false;
      haveComm = true;
    } else if (std::memcmp(head.data(), "SSND", 4) == 0) {
      if (chunkSize < 8 || file.Read(head.data(), 8) != 8) return false;
      // SSND starts with a 4-byte offset and a 4-byte block size; the audio follows those 8 bytes
      // plus the offset. Example: chunkSize 1000 and offset 0 give dataOffset body + 8 and
      // dataLength 992.
      const std::int64_t offset = BigU32(head.data());
      // Keeps dataLength from going negative.
      if (offset > chunkSize - 8) return false;
      info.dataOffset = body + 8 + offset;
      info.dataLength = chunkSize - 8 - offset;
      haveSound = true;
    }
    // Chunks are padded to an even size: a 17-byte body advances 8 + 17 + 1 bytes.
    at = body + chunkSize + (chunkSize & 1);
  }
  info.bigEndian = true;
  // Reaching formEnd with only one of the two chunks fails, though info may already hold values
  // from the one that was found.
  return haveComm && haveSound;
}

}  // namespace

// Clears info first, so a failed inspection leaves it zeroed unless an inspector wrote into it
// first. The probe is closed before the format inspectors reopen the file by path.
SourceProblem InspectCdSource(const std::string& path, CueFileType type, CdSourceInfo& info) {
  info = CdSourceInfo{};
  BufferedFile probe;
  if (!probe.Open(path, kOpenRead)) return SourceProblem::CannotOpen;
  const std::int64_t length = probe.GetLength64();
  probe.Close();
  if (length < 0) return SourceProblem::CannotOpen;
  switch (type) {
    case CueFileType::Wave:
      return InspectWave(path, info) ? SourceProblem::None : SourceProblem::InvalidWave;
    case CueFileType::Aiff:
      return InspectAiff(path, info) ? SourceProblem::None : SourceProblem::InvalidAiff;
    case CueFileType::Binary:
    case CueFileType::Motorola:
      info.dataOffset = 0;
      info.dataLength = length;
      // BINARY and MOTOROLA are the same raw layout, differing only in byte order.
      info.bigEndian = type == CueFileType::Motorola;
      return SourceProblem::None;
  }
  // Reached only for a value outside the named enumerators.
  return SourceProblem::CannotOpen;
}

// info_ is replaced before the open is tried, even when the open fails.
bool CdSourceReader::Open(const std::string& path, const CdSourceInfo& info) {
  info_ = info;
  if (!file_.Open(path, kOpenRead)) return false;
  // Reads come in blocks of hundreds of kilobytes; the layer's small read-ahead would only add a read.
  file_.SetReadAhead(false);
  return true;
}

std::int64_t CdSourceReader::Read(std::int64_t offset, std::uint8_t* out, std::int64_t bytes) {
  // Limits the request to the audio that remains: dataLength 1000, offset 900 and bytes 400 give
  // 100; an offset at or past the end gives 0.
  bytes = std::clamp<std::int64_t>(info_.dataLength - offset, 0, bytes);
  if (bytes == 0) return 0;
  if (file_.Seek(info_.dataOffset + offset, SeekOrigin::Begin) < 0) return -1;
  const std::int64_t got = file_.Read(out, bytes);
  // Swaps each byte pair to little-endian; with an odd byte count, the trailing byte is left as
  // read.
  if (got > 0 && info_.bigEndian) {
    for (std::int64_t i = 0; i + 1 < got; i += 2)
      std::swap(out[i], out[i + 1]);
  }
  return got;
}

}  // namespace velt::cd
