// Any bytes given as a group file (or a setup file: the same record at its head) either load as
// settings and windows that survive being written and read again unchanged, or are refused with
// nothing taken from them; never a crash, a hang or undefined behaviour.
#include <cstdint>
#include <span>
#include <string>

#include "settings/group_file.h"
#include "settings/settings_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const velt::Settings start;
  velt::GroupFile group;
  const velt::GroupState state = velt::DecodeGroup(bytes, start, group);
  if (state != velt::GroupState::Loaded) {
    if (!(group.settings == start) || !group.soundWindows.empty() || !group.detectionWindows.empty())
      __builtin_trap();
  } else {
    // A version-16..27 record may count markers it does not carry; such a group is not written again.
    const std::vector<std::uint8_t> written =
        velt::EncodeGroup(group.settings, group.soundWindows, group.detectionWindows);
    if (!written.empty()) {
      velt::GroupFile again;
      if (velt::DecodeGroup(written, start, again) != velt::GroupState::Loaded) __builtin_trap();
      if (!(again.settings == group.settings) || again.soundWindows.size() != group.soundWindows.size() ||
          again.detectionWindows.size() != group.detectionWindows.size())
        __builtin_trap();
      for (std::size_t i = 0; i < group.soundWindows.size(); ++i) {
        if (again.soundWindows[i].bytes != group.soundWindows[i].bytes ||
            again.soundWindows[i].markers != group.soundWindows[i].markers)
          __builtin_trap();
        (void)again.soundWindows[i].State();
      }
      if (velt::EncodeGroup(again.settings, again.soundWindows, again.detectionWindows) != written)
        __builtin_trap();
    }
  }
  velt::Settings live;
  const velt::RecordReading reading = velt::ApplySettingsRecord(bytes, live, true);
  if (reading.state != velt::RecordState::Applied && !(live == velt::Settings{})) __builtin_trap();
  return 0;
}
