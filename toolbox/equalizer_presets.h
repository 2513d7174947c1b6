// The equalizer's presets: up to 30 named sets of slider values with a row for each band layout
// (10, 9 and 8 bands), kept in the program's data file "vazivur.eql", and the rules by which the
// presets dialog adds, stores, removes and selects them.
//
// File layout (little-endian): count (int16, 0..30); count names of 128 bytes, zero-terminated and
// zero-padded; then four tables of 30 rows each whatever the count: int16[30][10] for the 10-band
// layout, int16[30][9], int16[30][8], and int16[30] flags (0x1/0x2/0x4: defined for the 10/9/8-band
// layout, 0x8: factory preset, which may be neither changed nor removed). Rows from count on are
// unused. A file shorter than its count asks for is damaged (it was cut off: reading the part that is
// there would give zero gains nobody set), as is an empty file or a count outside 0..30; bytes past
// the last field are ignored. The file is replaced atomically (core/atomic_file.h); a change between
// processes is serialised by the caller holding the file's StoreLock across Load and Save.
// Questions and messages go through the UserInterface given. Not thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "toolbox/equalizer_bank.h"

namespace velt {

class UserInterface;

inline constexpr int kMaxPresets = 30;
inline constexpr std::size_t kPresetNameSize = 128;
inline constexpr std::size_t kPresetTablesSize = kMaxPresets * (10 + 9 + 8 + 1) * 2;  // 1680

inline constexpr std::int16_t kPresetFor10Bands = 0x1;
inline constexpr std::int16_t kPresetFor9Bands = 0x2;
inline constexpr std::int16_t kPresetFor8Bands = 0x4;
inline constexpr std::int16_t kPresetFactory = 0x8;

// The flag of a layout given by its band count (8, 9 or 10).
std::int16_t LayoutFlag(int bands);

enum class PresetFileState {
  Loaded,
  Missing,
  Damaged,     // the bytes are no presets file: set it aside before writing a new one
  Unreadable,  // it cannot be opened or read now (the layer said why); it may be whole
};

class EqualizerPresets {
 public:
  int Count() const { return count_; }
  const std::string& Name(int index) const { return names_[static_cast<std::size_t>(index)]; }
  std::int16_t Flags(int index) const { return flags_[static_cast<std::size_t>(index)]; }
  bool IsFactory(int index) const { return (Flags(index) & kPresetFactory) != 0; }
  // The row of a preset for a layout (8, 9 or 10 bands), padded with zeros to ten values.
  SliderValues Row(int index, int bands) const;
  // The index of the preset with this name; -1 when there is none.
  int Find(const std::string& name) const;
  // The combo's entries: "(none)", then every name, factory presets prefixed with "* ".
  std::vector<std::string> ListEntries() const;

  // The dialog's rules. Add: "Too many presets. Cannot add." at 30; an existing name asks whether to
  // change it and then stores into it; a new name gets the gains in all three layouts (the missing
  // bands filled from the layout's last ones) with only the current layout's flag set. Returns the
  // index of the preset added or changed, nullopt when nothing changed.
  std::optional<int> Add(const std::string& name, int bands, const SliderValues& sliders, UserInterface& ui);
  // Save: the gains replace the preset's row of the layout and set its flag; a factory preset is
  // refused with its message.
  bool Store(int index, int bands, const SliderValues& sliders, UserInterface& ui);
  // Remove, after the question; a factory preset is refused.
  bool Remove(int index, UserInterface& ui);
  // Select: the row of the layout, after the information that the preset was made for another
  // sampling frequency when its flag for this layout is not set.
  SliderValues Select(int index, int bands, UserInterface& ui) const;

  // Appends a preset as it stands (for the shipped factory presets).
  bool Append(const std::string& name, const SliderValues& gains10, const std::array<std::int16_t, 9>& gains9,
              const std::array<std::int16_t, 8>& gains8, std::int16_t flags);

  std::vector<std::uint8_t> Encode() const;
  // Reads the layout above. Damaged, with the fault in *problem and no presets taken, when the bytes
  // are empty, shorter than the count asks for, or the count lies outside 0..30.
  PresetFileState Decode(std::span<const std::uint8_t> bytes, std::string* problem = nullptr);

  // Reads the file; a missing file leaves no presets.
  PresetFileState Load(const std::string& path, UserInterface* ui = nullptr, std::string* problem = nullptr);
  // Replaces the whole file atomically (the old one stays when it cannot be written).
  bool Save(const std::string& path, UserInterface& ui) const;

  bool operator==(const EqualizerPresets&) const = default;

 private:
  int count_ = 0;
  std::array<std::string, kMaxPresets> names_{};
  std::array<std::array<std::int16_t, 10>, kMaxPresets> gains10_{};
  std::array<std::array<std::int16_t, 9>, kMaxPresets> gains9_{};
  std::array<std::array<std::int16_t, 8>, kMaxPresets> gains8_{};
  std::array<std::int16_t, kMaxPresets> flags_{};
};

// The presets shipped with the program ("Rumble cut", "Telephone cut", "Presence", ...), flagged as
// factory presets for every layout.
EqualizerPresets FactoryPresets();

// The program's presets file ("vazivur.eql" in the data folder); written with the factory presets
// (under the file's lock) when it does not exist yet. Empty when the data folder cannot be had.
std::string PresetFilePath(UserInterface& ui);

}  // namespace velt
