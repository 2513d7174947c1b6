/*
 * Holds the current NoisePrint in memory and moves it to and from one fixed-size state file in the
 * data folder. EncodeState and DecodeState convert between the in-memory state and the file image.
 * Save and Load add the file handling: Save deletes the file when nothing is held, and Load sets a
 * damaged file aside. Load always starts from a cleared state, so any failure leaves no
 * NoisePrint.
 */
#include "spectral/current_noise_print.h"

#include <fmt/format.h>
#include <fmt/printf.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <vector>

#include "core/atomic_file.h"
#include "core/buffered_file.h"
#include "core/byte_io.h"
#include "core/data_folder.h"
#include "core/user_interface.h"
#include "core/wave_header.h"
#include "spectral/texts.h"

namespace velt {

namespace {

constexpr char kMagic[] = "VNPC";

}  // namespace

std::string AuditionSamplePath(const std::string& folder, std::int64_t number) {
  return fmt::format("{}/{}.nps", folder, number);
}

std::string CurrentNoisePrint::StatePath(const std::string& folder) {
  return folder + "/" + kProgramDataBaseName + "." + kStateExtension;
}

std::string CurrentNoisePrint::Name() const {
  return present_ ? record_.name : text::kNone;
}

bool CurrentNoisePrint::IsCompatible(const WaveHeader& soundfile) const {
  return present_ && record_.samplesPerSec == soundfile.samplesPerSec &&
         record_.bitsPerSample == static_cast<std::uint16_t>(soundfile.bitsPerSample);
}

const NoiseModel& CurrentNoisePrint::NoiseModels(int channel, int frameSizeIndex) const {
  assert(channel >= 0 && channel < 2 && frameSizeIndex >= 0 && frameSizeIndex < kFrameSizeCount);
  return record_.models[static_cast<std::size_t>(channel)][static_cast<std::size_t>(frameSizeIndex)];
}

void CurrentNoisePrint::Set(NoisePrintRecord record, int selectedIndex) {
  record_ = std::move(record);
  selected_ = selectedIndex;
  present_ = true;
}

void CurrentNoisePrint::Clear() {
  present_ = false;
  record_ = NoisePrintRecord{};
  selected_ = -1;
}

std::optional<std::array<std::uint8_t, CurrentNoisePrint::kStateSize>> CurrentNoisePrint::EncodeState()
    const {
  if (!present_) return std::nullopt;
  std::array<std::uint8_t, kStateSize> bytes{};
  ByteWriter out(bytes);
  out.literal(std::string_view(kMagic, 4));
  out.i32(selected_);
  record_.Encode(out);
  // The magic (4 bytes), index (4 bytes) and record must fill the array exactly.
  assert(out.ok() && out.offset() == kStateSize);
  return bytes;
}

bool CurrentNoisePrint::DecodeState(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kStateSize) return false;
  ByteReader in(bytes);
  if (!in.Matches(std::string_view(kMagic, 4))) return false;
  const std::int32_t selected = in.i32();
  NoisePrintRecord record;
  if (NoisePrintRecord::Decode(in, record) != NoisePrintRecord::Decoded::Ok) return false;
  // A stored index below -1 is read as -1 (none); larger values are kept as stored.
  Set(std::move(record), selected < -1 ? -1 : selected);
  return true;
}

bool CurrentNoisePrint::Save(const std::string& folder, UserInterface* ui) const {
  const std::string path = StatePath(folder);
  const auto bytes = EncodeState();
  if (!bytes) {
    ::unlink(path.c_str());
    return true;
  }
  SilentUserInterface silent;
  // Without a caller interface, ReplaceFile's errors go to a silent one.
  return ReplaceFile(path, *bytes, ui ? *ui : silent);
}

bool CurrentNoisePrint::Load(const std::string& folder, UserInterface* ui) {
  Clear();
  const std::string path = StatePath(folder);
  if (::access(path.c_str(), F_OK) != 0) return true;
  BufferedFile file(ui);
  if (!file.Open(path, kOpenRead)) return false;
  const std::int64_t length = file.GetLength();
  std::vector<std::uint8_t> bytes(
      static_cast<std::size_t>(std::clamp<std::int64_t>(length, 0, kStateSize + 1)));
  const std::int64_t got = file.Read(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  file.Close();
  if (got != length || !DecodeState(bytes)) {
    Clear();
    SilentUserInterface silent;
    UserInterface& shown = ui ? *ui : silent;
    // Forgotten, but never destroyed: the file is kept under a name of its own.
    const std::string aside = SetDamagedAside(path, shown);
    // An empty name means the file could not be moved aside, so the message names only its
    // original path.
    if (aside.empty()) {
      shown.Error(fmt::sprintf(text::kCurrentNoisePrintDamaged, path));
    } else {
      shown.Error(
          fmt::format("{} It was kept as {}.", fmt::sprintf(text::kCurrentNoisePrintDamaged, path), aside));
    }
    return false;
  }
  return true;
}

}  // namespace velt
