/*
 * Reads and writes NoisePrint records and their noise models field by field through ByteWriter and
 * ByteReader, in the fixed order the library file lays out, and maps frame-size indices to their
 * DeNoise and analysis frame lengths. Decode builds a whole record before handing it out.
 */
#include "spectral/noise_print_record.h"

#include <cassert>

#include "core/byte_io.h"

namespace velt {

namespace {

// Index 0 is the only one where the two tables differ: a 128-sample DeNoise frame is analysed with
// 256 samples.
constexpr int kDeNoiseFrames[kFrameSizeCount] = {128, 256, 512, 1024, 2048};
constexpr int kAnalysisFrames[kFrameSizeCount] = {256, 256, 512, 1024, 2048};

// Keeps at most field - 1 bytes, so one byte of the field is left for the terminator: a 40-byte
// name in the 32-byte field keeps its first 31.
std::string_view Fitting(const std::string& text, std::size_t field) {
  return std::string_view(text).substr(0, field - 1);
}

}  // namespace

int DeNoiseFrameLength(int frameSizeIndex) {
  assert(frameSizeIndex >= 0 && frameSizeIndex < kFrameSizeCount);
  return kDeNoiseFrames[frameSizeIndex];
}

int AnalysisFrameLength(int frameSizeIndex) {
  assert(frameSizeIndex >= 0 && frameSizeIndex < kFrameSizeCount);
  return kAnalysisFrames[frameSizeIndex];
}

void NoiseModel::Encode(ByteWriter& out) const {
  out.i16(valid);
  out.f32(power);
  for (float a : polynomial)
    out.f32(a);
}

NoiseModel NoiseModel::Decode(ByteReader& in) {
  NoiseModel model;
  model.valid = in.i16();
  model.power = in.f32();
  for (float& a : model.polynomial)
    a = in.f32();
  return model;
}

std::array<std::uint8_t, NoisePrintRecord::kSize> NoisePrintRecord::Encode() const {
  std::array<std::uint8_t, kSize> bytes{};
  ByteWriter out(bytes);
  Encode(out);
  // Checks that exactly kSize bytes were written, so the field layout matches the declared
  // offsets.
  assert(out.ok() && out.offset() == kSize);
  return bytes;
}

void NoisePrintRecord::Encode(ByteWriter& out) const {
  out.u16(tag);
  out.text(Fitting(name, kNameField), kNameField);
  out.text(Fitting(sourcePath, kPathField), kPathField);
  out.i32(blockFirst);
  out.i32(blockLast);
  out.bytes(reserved298.data(), reserved298.size());
  out.i16(mono);
  // Channel outer, frame size inner: 2 × 5 models × 94 bytes = 940, from offset 302 to 1242.
  for (const NoiseModelSet& set : models) {
    for (const NoiseModel& model : set)
      model.Encode(out);
  }
  out.i32(samplesPerSec);
  out.u16(bitsPerSample);
  out.u16(channels);
  out.i16(hasSample);
  out.i32(sampleNumber);
  out.bytes(reserved1256.data(), reserved1256.size());
  out.i16(reserved1496);
}

NoisePrintRecord::Decoded NoisePrintRecord::Decode(ByteReader& in, NoisePrintRecord& out) {
  // A short input is refused before any field is read, and the reader is moved past its end.
  if (in.remaining() < kSize) {
    in.Skip(in.remaining() + 1);
    return Decoded::Truncated;
  }
  // Filled in a local, so out changes only on Ok.
  NoisePrintRecord record;
  bool nameTerminated = false, pathTerminated = false;
  record.tag = in.u16();
  record.name = in.text(kNameField, &nameTerminated);
  record.sourcePath = in.text(kPathField, &pathTerminated);
  record.blockFirst = in.i32();
  record.blockLast = in.i32();
  in.bytes(record.reserved298.data(), record.reserved298.size());
  record.mono = in.i16();
  for (NoiseModelSet& set : record.models) {
    for (NoiseModel& model : set)
      model = NoiseModel::Decode(in);
  }
  record.samplesPerSec = in.i32();
  record.bitsPerSample = in.u16();
  record.channels = in.u16();
  record.hasSample = in.i16();
  record.sampleNumber = in.i32();
  in.bytes(record.reserved1256.data(), record.reserved1256.size());
  record.reserved1496 = in.i16();
  // Truncation is checked first, so a short read is reported as Truncated even when a text also
  // lacks its zero.
  if (!in.ok()) return Decoded::Truncated;
  if (!nameTerminated || !pathTerminated) return Decoded::Unterminated;
  out = std::move(record);
  return Decoded::Ok;
}

}  // namespace velt
