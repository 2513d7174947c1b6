#include "core/wave_header.h"

#include "core/byte_io.h"

namespace velt {

WaveHeader WaveHeader::Pcm(int channels, int samplesPerSec, int bitsPerSample) {
  WaveHeader h;
  h.formatTag = kFormatPcm;
  h.channels = static_cast<std::int16_t>(channels);
  h.samplesPerSec = samplesPerSec;
  h.bitsPerSample = static_cast<std::int16_t>(bitsPerSample);
  h.blockAlign = static_cast<std::int16_t>(channels * ((bitsPerSample + 7) / 8));
  h.avgBytesPerSec = samplesPerSec * h.blockAlign;
  h.fmtSize = 16;
  h.dataSize = 0;
  h.riffSize = 36;
  return h;
}

std::array<std::uint8_t, WaveHeader::kSize> WaveHeader::Encode() const {
  std::array<std::uint8_t, kSize> bytes{};
  ByteWriter w(bytes);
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

bool WaveHeader::Decode(std::span<const std::uint8_t> bytes, WaveHeader& out) {
  ByteReader r(bytes);
  WaveHeader h;
  bool ids = r.Matches("RIFF");
  h.riffSize = r.i32();
  ids = r.Matches("WAVE") && ids;
  ids = r.Matches("fmt ") && ids;
  h.fmtSize = r.i32();
  h.formatTag = r.i16();
  h.channels = r.i16();
  h.samplesPerSec = r.i32();
  h.avgBytesPerSec = r.i32();
  h.blockAlign = r.i16();
  h.bitsPerSample = r.i16();
  ids = r.Matches("data") && ids;
  h.dataSize = r.i32();
  if (!r.ok() || !ids) return false;
  out = h;
  return true;
}

}  // namespace velt
