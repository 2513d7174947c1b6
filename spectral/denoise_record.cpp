/*
 * Turns a DeNoiseRecord into its fixed 48-byte form and back, and formats its fields as the
 * parameter text for DeNoise or DeHiss. Encode writes the fields in layout order through
 * ByteWriter, and Decode reads them back in the same order through ByteReader, so the two must
 * change together.
 */
#include "spectral/denoise_record.h"

#include <fmt/printf.h>

#include <cassert>

#include "core/byte_io.h"
#include "spectral/noise_reduction_settings.h"
#include "spectral/texts.h"

namespace velt {

namespace {

constexpr const char* kUnknownLabel = "Unknown";

// A null from ListLabel becomes "Unknown", so sprintf never gets a null pointer for a %s.
const char* Label(int index) {
  const char* label = ListLabel(index);
  return label ? label : kUnknownLabel;
}

const char* Carving(int index) {
  const char* label = CarvingLabel(index);
  return label ? label : kUnknownLabel;
}

}  // namespace

std::array<std::uint8_t, DeNoiseRecord::kSize> DeNoiseRecord::Encode() const {
  std::array<std::uint8_t, kSize> bytes{};
  ByteWriter out(bytes);
  out.f32(value);
  out.i16(smoothingRange);
  out.i16(frequencyCarving);
  out.i16(frameSize);
  out.i16(overlay);
  // The name is cut to 31 bytes to leave room for the field's terminator. The array starts zeroed,
  // so a 40-byte name is stored as its first 31 bytes followed by zeros.
  out.text(std::string_view(noisePrintName).substr(0, kNameField - 1), kNameField);
  out.f32(ratio);
  // Checked only in debug builds. The writes must fill exactly kSize bytes, so adding a field
  // without changing kSize trips this.
  assert(out.ok() && out.offset() == kSize);
  return bytes;
}

std::optional<DeNoiseRecord> DeNoiseRecord::Decode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kSize) return std::nullopt;
  ByteReader in(bytes);
  DeNoiseRecord record;
  record.value = in.f32();
  record.smoothingRange = in.i16();
  record.frequencyCarving = in.i16();
  record.frameSize = in.i16();
  record.overlay = in.i16();
  record.noisePrintName = in.text(kNameField);
  // A field with no terminator can come back with 32 bytes. It is cut to 31, the longest name
  // Encode writes.
  if (record.noisePrintName.size() >= kNameField) record.noisePrintName.resize(kNameField - 1);
  record.ratio = in.f32();
  if (!in.ok()) return std::nullopt;
  return record;
}

std::string DeNoiseParameterText(const DeNoiseRecord& record) {
  // The argument order must match the placeholders in kDeNoiseParameters. The DeHiss text is the
  // same list without the name.
  return fmt::sprintf(text::kDeNoiseParameters, record.noisePrintName, record.value,
                      Label(record.smoothingRange), Label(record.frameSize), Carving(record.frequencyCarving),
                      Label(record.overlay), record.ratio);
}

std::string DeHissParameterText(const DeNoiseRecord& record) {
  return fmt::sprintf(text::kDeHissParameters, record.value, Label(record.smoothingRange),
                      Label(record.frameSize), Carving(record.frequencyCarving), Label(record.overlay),
                      record.ratio);
}

}  // namespace velt
