/*
 * A non-empty --device option wins. Otherwise the settings index is looked up in ALSA's device
 * list for the direction, and an index that names nothing is reported as an error and gives
 * nullopt.
 */
#include "shell/audio_device_choice.h"

#include "audio/audio_texts.h"

namespace velt::shell {

std::optional<std::string> ChooseDevice(const std::string& option, int settingsIndex,
                                        StreamDirection direction, UserInterface& ui) {
  if (!option.empty()) return option;
  const std::string name = AlsaDeviceName(settingsIndex, ListAlsaDevices(direction));
  if (name.empty()) {
    ui.Error(direction == StreamDirection::Playback ? text::kNoPlayingDevice : text::kNoRecordingDevice);
    return std::nullopt;
  }
  return name;
}

}  // namespace velt::shell
