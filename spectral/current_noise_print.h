// The current NoisePrint: the one that DeNoise and the Filter Builder read.
//
// Program-wide state, but owned by the caller and passed around, never global. It holds a present
// flag, the record image (block, format, both model sets, audition sample) and the index of the
// library entry it was selected from (-1 for none, e.g. a fresh "Anonymous" capture).
//
// Since every `velt` invocation is a new process, the state can also be kept in the data folder
// between runs: the record in "vazivur.npc" (Velt's own small file, layout below) beside audition
// sample 0 ("0.nps"), which always belongs to the current NoisePrint. Not thread-safe.
//
// vazivur.npc, little-endian, 1506 bytes:
//   0  char[4]  "VNPC"
//   4  int32    library index the NoisePrint was selected from, -1 for none
//   8  NoisePrintRecord (1498 bytes)
// No file means no current NoisePrint.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "spectral/noise_print_record.h"

namespace velt {

class UserInterface;
struct WaveHeader;

class CurrentNoisePrint {
 public:
  static constexpr const char* kStateExtension = "npc";
  static constexpr std::size_t kStateSize = 8 + NoisePrintRecord::kSize;

  bool HasNoisePrint() const { return present_; }
  const NoisePrintRecord& Record() const { return record_; }
  // The name DeNoise shows and reports: "none" without a NoisePrint.
  std::string Name() const;
  int SelectedIndex() const { return selected_; }
  // Same sampling frequency and bits per sample (channels are not compared).
  bool IsCompatible(const WaveHeader& soundfile) const;
  // The model of a channel (0 mono or left, 1 right) for a frame-size index.
  const NoiseModel& NoiseModels(int channel, int frameSizeIndex) const;

  void Set(NoisePrintRecord record, int selectedIndex);
  void SetSelectedIndex(int index) { selected_ = index; }
  void Rename(const std::string& name) { record_.name = name; }
  void Clear();

  // The state file's bytes; nullopt without a NoisePrint.
  std::optional<std::array<std::uint8_t, kStateSize>> EncodeState() const;
  // False for bytes that are not a state file (wrong size, magic or a damaged record).
  bool DecodeState(std::span<const std::uint8_t> bytes);
  // In the data folder: "vazivur.npc", replaced atomically. Save deletes the file when there is no
  // NoisePrint. Load forgets a damaged file with a message that names where it was moved aside; a
  // missing file means no NoisePrint.
  bool Save(const std::string& folder, UserInterface* ui) const;
  bool Load(const std::string& folder, UserInterface* ui);
  static std::string StatePath(const std::string& folder);

 private:
  bool present_ = false;
  NoisePrintRecord record_;
  int selected_ = -1;
};

// Audition sample n of the data folder: "<folder>/<n>.nps".
std::string AuditionSamplePath(const std::string& folder, std::int64_t number);

}  // namespace velt
