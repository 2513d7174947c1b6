/*
 * Keeps the user's equalizer presets and stores them in one binary file. Each preset has a name, a
 * flag word and three slider rows, one each for the 8-, 9- and 10-band layouts, so one preset
 * serves every sampling rate; the flags say for which layouts it was really set and mark factory
 * presets, which cannot be changed or removed. Add, Store, Remove and Append change the set in
 * memory, Save writes it through Encode, and Load and Decode rebuild it, leaving an empty set when
 * the file is missing or damaged. PresetFilePath creates the file from the factory set when it
 * does not exist yet.
 */
#include "toolbox/equalizer_presets.h"

#include <fmt/format.h>
#include <fmt/printf.h>
#include <unistd.h>

#include <algorithm>

#include "core/atomic_file.h"
#include "core/buffered_file.h"
#include "core/byte_io.h"
#include "core/data_folder.h"
#include "core/store_lock.h"
#include "core/texts.h"
#include "core/user_interface.h"
#include "toolbox/toolbox_texts.h"

namespace velt {

namespace {

// A 2-byte count, one name field per preset in use, then the tables for every slot; a full set is
// the longest file, and Load reads no more than that.
constexpr std::size_t kLongestFile = 2 + kMaxPresets * kPresetNameSize + kPresetTablesSize;
constexpr std::size_t kLongestName = kPresetNameSize - 1;

// All kMaxPresets rows are read or written whatever the count, so the tables keep a fixed size and
// place in the file.
template <std::size_t N>
void ReadRows(ByteReader& r, std::array<std::array<std::int16_t, N>, kMaxPresets>& table) {
  for (auto& row : table) {
    for (auto& v : row)
      v = r.i16();
  }
}

template <std::size_t N>
void WriteRows(ByteWriter& w, const std::array<std::array<std::int16_t, N>, kMaxPresets>& table) {
  for (const auto& row : table) {
    for (std::int16_t v : row)
      w.i16(v);
  }
}

}  // namespace

std::int16_t LayoutFlag(int bands) {
  if (bands <= 8) return kPresetFor8Bands;
  if (bands == 9) return kPresetFor9Bands;
  return kPresetFor10Bands;
}

// An 8- or 9-band row fills the front of the ten slots and leaves the rest at 0; index is not
// checked here.
SliderValues EqualizerPresets::Row(int index, int bands) const {
  SliderValues row{};
  const auto i = static_cast<std::size_t>(index);
  if (bands <= 8) {
    std::copy(gains8_[i].begin(), gains8_[i].end(), row.begin());
  } else if (bands == 9) {
    std::copy(gains9_[i].begin(), gains9_[i].end(), row.begin());
  } else {
    row = gains10_[i];
  }
  return row;
}

int EqualizerPresets::Find(const std::string& name) const {
  for (int i = 0; i < count_; ++i) {
    if (names_[static_cast<std::size_t>(i)] == name) return i;
  }
  return -1;
}

std::vector<std::string> EqualizerPresets::ListEntries() const {
  // The first entry stands for no preset, so entry k + 1 is preset k.
  std::vector<std::string> entries{text::kNoPreset};
  for (int i = 0; i < count_; ++i)
    entries.push_back((IsFactory(i) ? text::kFactoryPrefix : "") + Name(i));
  return entries;
}

std::optional<int> EqualizerPresets::Add(const std::string& name, int bands, const SliderValues& v,
                                         UserInterface& ui) {
  // A known name is overwritten only after the user agrees, through Store, which refuses a factory
  // preset.
  if (const int existing = Find(name); existing >= 0) {
    if (!AskYes(ui, "eq-preset.change", text::kPresetExists)) return std::nullopt;
    if (!Store(existing, bands, v, ui)) return std::nullopt;
    return existing;
  }
  if (count_ >= kMaxPresets) {
    ui.Error(text::kTooManyPresets);
    return std::nullopt;
  }
  // An empty or overlong name is refused without a message.
  if (name.empty() || name.size() > kLongestName) return std::nullopt;
  const auto i = static_cast<std::size_t>(count_);
  names_[i] = name;
  flags_[i] = 0;
  // A new preset gets all three rows at once: the first eight values are shared and the rows'
  // upper slots are filled from v; with 8 bands, the eighth value is carried into slots 9 and 10.
  for (int b = 0; b < 8; ++b) {
    const auto k = static_cast<std::size_t>(b);
    gains10_[i][k] = gains9_[i][k] = gains8_[i][k] = v[k];
  }
  if (bands <= 8) {
    gains9_[i][8] = v[7];
    gains10_[i][8] = gains10_[i][9] = v[7];
  } else if (bands == 9) {
    gains9_[i][8] = gains10_[i][8] = v[8];
    gains10_[i][9] = v[7];
  } else {
    gains9_[i][8] = v[8];
    gains10_[i] = v;
  }
  // Only the layout the values came from is flagged, so selecting the preset under another layout
  // shows a note.
  flags_[i] = LayoutFlag(bands);
  ++count_;
  return count_ - 1;
}

bool EqualizerPresets::Store(int index, int bands, const SliderValues& v, UserInterface& ui) {
  if (index < 0 || index >= count_) return false;
  if (IsFactory(index)) {
    ui.Error(text::kFactoryPreset);
    return false;
  }
  const auto i = static_cast<std::size_t>(index);
  // Only this layout's row is replaced; the other rows and flags stay as they were.
  if (bands <= 8) {
    std::copy(v.begin(), v.begin() + 8, gains8_[i].begin());
  } else if (bands == 9) {
    std::copy(v.begin(), v.begin() + 9, gains9_[i].begin());
  } else {
    gains10_[i] = v;
  }
  flags_[i] = static_cast<std::int16_t>(flags_[i] | LayoutFlag(bands));
  return true;
}

bool EqualizerPresets::Remove(int index, UserInterface& ui) {
  if (index < 0 || index >= count_) return false;
  if (IsFactory(index)) {
    ui.Error(text::kFactoryPreset);
    return false;
  }
  if (!AskYes(ui, "eq-preset.remove", fmt::sprintf(text::kDeletePreset, Name(index)))) return false;
  // Later presets move down one slot and the freed last slot is cleared, so the tables past the
  // count are written as zeros.
  for (int k = index; k + 1 < count_; ++k) {
    const auto to = static_cast<std::size_t>(k);
    names_[to] = names_[to + 1];
    flags_[to] = flags_[to + 1];
    gains10_[to] = gains10_[to + 1];
    gains9_[to] = gains9_[to + 1];
    gains8_[to] = gains8_[to + 1];
  }
  const auto last = static_cast<std::size_t>(count_ - 1);
  names_[last].clear();
  flags_[last] = 0;
  gains10_[last] = {};
  gains9_[last] = {};
  gains8_[last] = {};
  --count_;
  return true;
}

SliderValues EqualizerPresets::Select(int index, int bands, UserInterface& ui) const {
  // The row is returned even when the preset was never stored for this layout; the user only gets
  // a note.
  if ((Flags(index) & LayoutFlag(bands)) == 0) ui.Information(text::kPresetOtherRate);
  return Row(index, bands);
}

bool EqualizerPresets::Append(const std::string& name, const SliderValues& gains10,
                              const std::array<std::int16_t, 9>& gains9,
                              const std::array<std::int16_t, 8>& gains8, std::int16_t flags) {
  // Adds without asking and without the factory or duplicate-name checks, as FactoryPresets needs.
  if (count_ >= kMaxPresets || name.empty() || name.size() > kLongestName) return false;
  const auto i = static_cast<std::size_t>(count_++);
  names_[i] = name;
  gains10_[i] = gains10;
  gains9_[i] = gains9;
  gains8_[i] = gains8;
  flags_[i] = flags;
  return true;
}

std::vector<std::uint8_t> EqualizerPresets::Encode() const {
  // Names are written only for the presets in use, the tables and flags for every slot.
  std::vector<std::uint8_t> bytes(2 + static_cast<std::size_t>(count_) * kPresetNameSize + kPresetTablesSize);
  ByteWriter w(bytes);
  w.i16(static_cast<std::int16_t>(count_));
  for (int i = 0; i < count_; ++i)
    w.text(names_[static_cast<std::size_t>(i)], kPresetNameSize);
  WriteRows(w, gains10_);
  WriteRows(w, gains9_);
  WriteRows(w, gains8_);
  for (std::int16_t f : flags_)
    w.i16(f);
  return bytes;
}

PresetFileState EqualizerPresets::Decode(std::span<const std::uint8_t> bytes, std::string* problem) {
  *this = EqualizerPresets{};
  const auto damaged = [problem](std::string why) {
    if (problem) *problem = std::move(why);
    return PresetFileState::Damaged;
  };
  // Every field has its place whatever the count, so a file shorter than its count asks for was cut
  // off (a full disk, a killed save): reading what is there would give 0 dB gains that nobody set.
  if (bytes.empty()) return damaged("it is empty");
  ByteReader r(bytes);
  const std::int16_t count = r.i16();
  if (!r.ok())
    return damaged(
        fmt::format("it is cut off after {} of its {} bytes", bytes.size(), 2 + kPresetTablesSize));
  // For example, a count of 3 needs 2 bytes, three name fields and the full tables; a shorter file
  // is cut off.
  if (count < 0 || count > kMaxPresets) return damaged(fmt::format("it counts {} presets", count));
  const std::size_t needed = 2 + static_cast<std::size_t>(count) * kPresetNameSize + kPresetTablesSize;
  if (bytes.size() < needed) {
    return damaged(fmt::format("it is cut off after {} of its {} bytes", bytes.size(), needed));
  }
  count_ = count;
  for (int i = 0; i < count; ++i) {
    std::string name = r.text(kPresetNameSize);
    if (name.size() > kLongestName) name.resize(kLongestName);
    names_[static_cast<std::size_t>(i)] = std::move(name);
  }
  ReadRows(r, gains10_);
  ReadRows(r, gains9_);
  ReadRows(r, gains8_);
  for (std::int16_t& f : flags_)
    f = r.i16();
  return PresetFileState::Loaded;
}

PresetFileState EqualizerPresets::Load(const std::string& path, UserInterface* ui, std::string* problem) {
  *this = EqualizerPresets{};
  // A missing file is reported apart from an unreadable one, and only the latter sets problem.
  if (::access(path.c_str(), F_OK) != 0) return PresetFileState::Missing;
  BufferedFile file(ui);
  if (!file.Open(path, kOpenRead)) {
    if (problem) *problem = "it cannot be opened";
    return PresetFileState::Unreadable;
  }
  // At most kLongestFile bytes are read; a negative length gives an empty buffer, which Decode
  // reports as empty.
  const std::int64_t size =
      std::min<std::int64_t>(file.GetLength64(), static_cast<std::int64_t>(kLongestFile));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
  const std::int64_t got =
      bytes.empty() ? 0 : file.Read(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  file.Close();
  if (got < 0) {
    if (problem) *problem = "it cannot be read";
    return PresetFileState::Unreadable;
  }
  // A short read shrinks the buffer, so Decode sees the file as cut off rather than reading zeros.
  bytes.resize(static_cast<std::size_t>(got));
  return Decode(bytes, problem);
}

bool EqualizerPresets::Save(const std::string& path, UserInterface& ui) const {
  return ReplaceFile(path, Encode(), ui);
}

EqualizerPresets FactoryPresets() {
  // Factory presets are flagged for every layout, so Select never shows the note for them.
  constexpr std::int16_t kAll = kPresetFor10Bands | kPresetFor9Bands | kPresetFor8Bands | kPresetFactory;
  EqualizerPresets presets;
  // Slider values: v means a gain of −v dB, lowest band first.
  presets.Append("Rumble cut", {15, 9, 3, 0, 0, 0, 0, 0, 0, 0}, {15, 9, 3, 0, 0, 0, 0, 0, 0},
                 {15, 9, 3, 0, 0, 0, 0, 0}, kAll);
  presets.Append("Telephone cut", {15, 15, 12, 4, 0, 0, 0, 6, 15, 15}, {15, 15, 12, 4, 0, 0, 0, 6, 15},
                 {15, 15, 12, 4, 0, 0, 0, 6}, kAll);
  presets.Append("Presence", {0, 0, 0, 0, 0, 0, -4, -6, -3, 0}, {0, 0, 0, 0, 0, 0, -4, -6, -3},
                 {0, 0, 0, 0, 0, 0, -4, -6}, kAll);
  presets.Append("Hiss cut", {0, 0, 0, 0, 0, 0, 0, 0, 6, 12}, {0, 0, 0, 0, 0, 0, 0, 0, 9},
                 {0, 0, 0, 0, 0, 0, 0, 3}, kAll);
  return presets;
}

std::string PresetFilePath(UserInterface& ui) {
  const std::string path = ProgramDataFile("eql");
  if (path.empty()) return path;
  if (::access(path.c_str(), F_OK) == 0) return path;
  // Under the lock: a change that made the file meanwhile must not be replaced by the factory set.
  StoreLock lock;
  // The file is checked again under the lock; the path is returned whether or not the lock or the
  // save succeeded.
  if (lock.Take(path, ui) && ::access(path.c_str(), F_OK) != 0) FactoryPresets().Save(path, ui);
  return path;
}

}  // namespace velt
