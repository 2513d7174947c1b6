/*
 * Builds, encodes and decodes the 44-byte canonical WAVE header, and judges whether a format can
 * be read. Pcm and Float construct headers whose block align and byte rate are derived from
 * channels and width. Encode and Decode write and read the fixed field order through ByteWriter
 * and ByteReader. DecodeFormatChunk takes a format chunk body of varying length and unwraps the
 * extensible layout into its subformat's tag. It refuses, in a sentence, any header whose values
 * would break later arithmetic. Unsupported names the formats that decode but are not processed
 * further.
 */
#include "core/wave_header.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "core/byte_io.h"

namespace velt {

namespace {

// The GUID of an extensible format's subformat: its first two bytes are a classic format tag, the
// rest is fixed.
constexpr std::uint8_t kSubformatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                             0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// The extensible layout ends at byte 40: 16 bytes of common fields, a 2-byte extra size, 2 bytes
// of valid bits, 4 bytes of speaker positions, a 2-byte subformat tag and the 14-byte tail.
constexpr std::size_t kExtensibleSize = 40;

// The shared ending of every width refusal in Unsupported and DecodeFormatChunk.
constexpr const char* kWidths = "Velt reads 8-, 16-, 24- and 32-bit PCM and 32-bit float";

std::string TagReason(int tag) {
  // Masking to 16 bits prints a negative stored tag as its unsigned value, so the extensible tag
  // -2 shows as FFFE.
  return fmt::format("compressed audio (format 0x{:04X}); Velt reads PCM and float", tag & 0xFFFF);
}

}  // namespace

WaveHeader WaveHeader::Pcm(int channels, int samplesPerSec, int bitsPerSample) {
  WaveHeader h;
  h.formatTag = kFormatPcm;
  h.channels = static_cast<std::int16_t>(channels);
  h.samplesPerSec = samplesPerSec;
  h.bitsPerSample = static_cast<std::int16_t>(bitsPerSample);
  // Each sample is rounded up to whole bytes. For example, 2 channels of 24 bits give 2 * 3 = 6
  // bytes per frame, and at 44100 Hz the byte rate is 264600.
  h.blockAlign = static_cast<std::int16_t>(channels * ((bitsPerSample + 7) / 8));
  h.avgBytesPerSec = samplesPerSec * h.blockAlign;
  h.fmtSize = 16;
  h.dataSize = 0;
  // 36 is kSize less the 8 bytes of the RIFF identifier and its size, with the data chunk still
  // empty.
  h.riffSize = 36;
  return h;
}

WaveHeader WaveHeader::Float(int channels, int samplesPerSec) {
  // Float keeps every field Pcm derives at 32 bits, so only the tag differs.
  WaveHeader h = Pcm(channels, samplesPerSec, 32);
  h.formatTag = kFormatFloat;
  return h;
}

std::array<std::uint8_t, WaveHeader::kSize> WaveHeader::Encode() const {
  std::array<std::uint8_t, kSize> bytes{};
  ByteWriter w(bytes);
  // Fields go out in the fixed order that Decode reads back, each integer through the writer's
  // little-endian calls.
  w.literal("RIFF");
  w.i32(riffSize);
  w.literal("WAVE");
  w.literal("fmt ");
  w.i32(fmtSize);
  w.i16(formatTag);
  w.i16(channels);
  w.i32(samplesPerSec);
  w.i32(avgBytesPerSec);
  w.i16(blockAlign);
  w.i16(bitsPerSample);
  w.literal("data");
  w.i32(dataSize);
  return bytes;
}

namespace {

// The six fields every format chunk starts with, in their order.
void ReadFormatFields(ByteReader& r, WaveHeader& h) {
  h.formatTag = r.i16();
  h.channels = r.i16();
  h.samplesPerSec = r.i32();
  h.avgBytesPerSec = r.i32();
  h.blockAlign = r.i16();
  h.bitsPerSample = r.i16();
}

}  // namespace

bool WaveHeader::Decode(std::span<const std::uint8_t> bytes, WaveHeader& out) {
  ByteReader r(bytes);
  WaveHeader h;
  // Each identifier is matched before it is combined with ids. The reader therefore moves past all
  // four even after a mismatch, and every later field is still read at its own offset.
  bool ids = r.Matches("RIFF");
  h.riffSize = r.i32();
  ids = r.Matches("WAVE") && ids;
  ids = r.Matches("fmt ") && ids;
  h.fmtSize = r.i32();
  ReadFormatFields(r, h);
  ids = r.Matches("data") && ids;
  h.dataSize = r.i32();
  // out is left untouched unless r.ok() holds and all four identifiers matched.
  if (!r.ok() || !ids) return false;
  out = h;
  return true;
}

std::string WaveHeader::Unsupported() const {
  // A float tag is judged here only on its width and never meets the PCM width list. A 32-bit
  // float header goes on to the channel, rate and block-align checks.
  if (formatTag == kFormatFloat) {
    if (bitsPerSample != 32) return fmt::format("{}-bit floating-point samples; {}", bitsPerSample, kWidths);
  } else if (formatTag != kFormatPcm && formatTag != kFormatAlsoRead) {
    return TagReason(formatTag);
  } else if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32) {
    return fmt::format("{}-bit samples; {}", bitsPerSample, kWidths);
  }
  if (channels != 1 && channels != 2) return fmt::format("{} channels; Velt reads mono or stereo", channels);
  if (samplesPerSec <= 0 || samplesPerSec > kMaxSamplesPerSec)
    return fmt::format("a rate of {} Hz; Velt reads 1 to {} Hz", samplesPerSec, kMaxSamplesPerSec);
  // Integer division agrees with the rounded-up form in Pcm because every width accepted above is
  // a whole number of bytes.
  if (blockAlign != channels * (bitsPerSample / 8))
    return fmt::format("a block align of {} for {} channels of {} bits", blockAlign, channels, bitsPerSample);
  return {};
}

std::string DecodeFormatChunk(std::span<const std::uint8_t> body, WaveHeader& out, FormatChunk& chunk) {
  // Only the 16 common bytes are required. A longer non-extensible chunk is read for those bytes
  // alone, and the rest is ignored.
  if (body.size() < 16) return fmt::format("its format chunk is only {} bytes long", body.size());
  ByteReader r(body);
  // Starting from out keeps the fields the chunk does not carry, such as the RIFF and data sizes.
  // out is written only at the end, so a refused chunk leaves it as it was, while chunk has
  // already been reset.
  WaveHeader h = out;
  ReadFormatFields(r, h);
  chunk = FormatChunk{};
  // storedTag keeps the tag as written, even when the chunk is refused or the tag is replaced by
  // the subformat's.
  chunk.storedTag = h.formatTag;
  if (h.formatTag == WaveHeader::kFormatExtensible) {
    if (body.size() < kExtensibleSize) return "its extensible format chunk is incomplete";
    const std::uint16_t extra = r.u16();
    const std::int16_t validBits = r.i16();
    r.Skip(4);  // the speaker positions of the channels
    const std::uint16_t subformat = r.u16();
    // extra must count at least the 22 bytes (40 - 18) that follow it in this layout. The tail is
    // compared at offset 26, just after the 2-byte subformat at 24.
    if (extra < kExtensibleSize - 18 ||
        std::memcmp(body.data() + 26, kSubformatTail, sizeof kSubformatTail) != 0)
      return "its extensible format names no known subformat";
    if (subformat != WaveHeader::kFormatPcm && subformat != WaveHeader::kFormatFloat)
      return TagReason(subformat);
    // Fewer valid bits than the container holds (20 in 24) still read as the container's width.
    if (validBits < 0 || validBits > h.bitsPerSample || h.bitsPerSample % 8 != 0)
      return fmt::format("{} valid bits in {}-bit samples", validBits, h.bitsPerSample);
    chunk.extensible = true;
    // From here on the header presents the subformat's tag, so the later checks and the callers
    // see plain PCM or float.
    h.formatTag = static_cast<std::int16_t>(subformat);
  } else if (h.formatTag != WaveHeader::kFormatPcm && h.formatTag != WaveHeader::kFormatAlsoRead &&
             h.formatTag != WaveHeader::kFormatFloat) {
    return TagReason(h.formatTag);
  }
  // This applies both to a stored float tag and to a float subformat.
  if (h.formatTag == WaveHeader::kFormatFloat && h.bitsPerSample != 32)
    return fmt::format("{}-bit floating-point samples; {}", h.bitsPerSample, kWidths);
  // Every later division is by one of these, and products of them are taken: a header that would
  // divide by zero or overflow is refused here.
  if (h.channels <= 0) return fmt::format("{} channels", h.channels);
  if (h.bitsPerSample <= 0 || h.bitsPerSample > WaveHeader::kMaxBitsPerSample)
    return fmt::format("{}-bit samples; {}", h.bitsPerSample, kWidths);
  if (h.samplesPerSec <= 0 || h.samplesPerSec > WaveHeader::kMaxSamplesPerSec) {
    return fmt::format("a rate of {} Hz; Velt reads 1 to {} Hz", h.samplesPerSec,
                       WaveHeader::kMaxSamplesPerSec);
  }
  // The rounded-up width lets odd widths through when their alignment fits. For example, 1 channel
  // of 12 bits needs a block align of 2, and Unsupported names such a format later.
  if (h.blockAlign != h.channels * ((h.bitsPerSample + 7) / 8)) {
    return fmt::format("a block align of {} for {} channels of {} bits", h.blockAlign, h.channels,
                       h.bitsPerSample);
  }
  out = h;
  return {};
}

std::string UnsupportedFormatMessage(const std::string& path, const WaveHeader& format) {
  // The text after the path is empty when the format is supported.
  return fmt::format("{}: {}", path, format.Unsupported());
}

}  // namespace velt
