// Which ALSA device a play or a recording uses: --device when given, else the settings' device
// index in the system's list.
#pragma once

#include <optional>
#include <string>

#include "audio/alsa_device.h"
#include "core/user_interface.h"

namespace velt::shell {

// The device name, or nullopt after "No playing device available." / "No recording device
// available." when the settings' index names no device.
std::optional<std::string> ChooseDevice(const std::string& option, int settingsIndex,
                                        StreamDirection direction, UserInterface& ui);

}  // namespace velt::shell
