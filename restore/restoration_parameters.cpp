/*
 * Packs and unpacks the restoration settings as the stored block. Encode writes the fields in
 * declaration order into a zeroed 256-byte array, and Decode reads them back in the same order, so
 * the two lists must change together.
 */
#include "restore/restoration_parameters.h"

#include <fmt/format.h>

#include "core/byte_io.h"

namespace velt {

std::array<std::uint8_t, RestorationParameters::kBlockSize> RestorationParameters::Encode() const {
  std::array<std::uint8_t, kBlockSize> block{};
  ByteWriter w(block);
  w.u16(initialised);
  w.u16(speechAndMusic);
  w.u16(rangeGiven);
  w.u16(writeDetection);
  w.u16(engineOption);
  w.u16(extraOutput);
  w.u16(detectionOff);
  w.i16(largeBlocks);
  w.f32(smoothing);
  w.f32(threshold);
  w.f32(postfiltering);
  w.f32(postfilterStepDown);
  w.f32(postfilterStepUp);
  w.f32(prefilterCoefficient);
  w.i32(rangeStart);
  w.i32(rangeEnd);
  w.u16(smoothingOff);
  w.u16(postfilteringOff);
  // The last field ends at byte 54 (kPackedSize): eight 16-bit fields (16 bytes), six floats (24),
  // two 32-bit ends (8) and three 16-bit fields (6). The rest of the block stays zero.
  w.u16(maxAlarmLength);
  return block;
}

bool RestorationParameters::Decode(std::span<const std::uint8_t> block, RestorationParameters& out) {
  ByteReader r(block);
  RestorationParameters p;
  p.initialised = r.u16();
  p.speechAndMusic = r.u16();
  p.rangeGiven = r.u16();
  p.writeDetection = r.u16();
  p.engineOption = r.u16();
  p.extraOutput = r.u16();
  p.detectionOff = r.u16();
  p.largeBlocks = r.i16();
  p.smoothing = r.f32();
  p.threshold = r.f32();
  p.postfiltering = r.f32();
  p.postfilterStepDown = r.f32();
  p.postfilterStepUp = r.f32();
  p.prefilterCoefficient = r.f32();
  p.rangeStart = r.i32();
  p.rangeEnd = r.i32();
  p.smoothingOff = r.u16();
  p.postfilteringOff = r.u16();
  p.maxAlarmLength = r.u16();
  // The fields go into a local copy first, so a block that is too short leaves out unchanged.
  if (!r.ok()) return false;
  out = p;
  return true;
}

}  // namespace velt
