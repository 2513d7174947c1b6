// Any bytes given to the equalizer's presets reader either load as presets that survive being written
// and read again unchanged, and that the presets dialog's rules can work on, or are refused; never a
// crash, a hang or undefined behaviour.
#include <cstdint>
#include <string>

#include "core/user_interface.h"
#include "fuzz/fuzz_file.h"
#include "toolbox/equalizer_presets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = velt::fuzz::InputFile(data, size, "eql");
  velt::EqualizerPresets presets;
  const velt::PresetFileState state = presets.Load(path);
  if (state == velt::PresetFileState::Missing) __builtin_trap();
  if (presets.Count() < 0 || presets.Count() > velt::kMaxPresets) __builtin_trap();
  if (state == velt::PresetFileState::Damaged && presets.Count() != 0) __builtin_trap();

  // What is written reads back as it was.
  velt::EqualizerPresets again;
  if (again.Decode(presets.Encode()) != velt::PresetFileState::Loaded || !(again == presets))
    __builtin_trap();

  // The dialog's rules keep the presets within their limits whatever was loaded.
  velt::SilentUserInterface ui;
  velt::SliderValues sliders{};
  for (int b = 0; b < velt::kMaxBands; ++b)
    sliders[static_cast<std::size_t>(b)] = static_cast<std::int16_t>(b - 5);
  for (int i = 0; i < presets.Count(); ++i) {
    for (int bands : {8, 9, 10})
      (void)presets.Select(i, bands, ui);
  }
  presets.Add("fuzz", 9, sliders, ui);
  if (presets.Count() > 0) {
    presets.Store(0, 8, sliders, ui);
    presets.Remove(presets.Count() - 1, ui);
  }
  if (presets.Count() > velt::kMaxPresets) __builtin_trap();
  velt::EqualizerPresets last;
  if (last.Decode(presets.Encode()) != velt::PresetFileState::Loaded || !(last == presets)) __builtin_trap();
  return 0;
}
