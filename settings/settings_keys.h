// The settings a user may look at and change by name ("velt setup set local-play-time 2"), described
// once: the key, the setup dialog's text, what values it takes, and how it is shown and set. The
// command line's show, set and help, and its checks, all read this table.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "settings/settings.h"

namespace velt {

struct SettingKey {
  const char* key;
  const char* label;   // the setup dialog's text (accelerator ampersands removed), or what it is
  const char* values;  // what it takes, for the help
  std::string (*get)(const Settings&);
  // Sets the value from its text; the reason when it is refused (the Setup dialog's own text where the
  // dialog checks that value), and the settings are then unchanged.
  std::optional<std::string> (*set)(Settings&, std::string_view);
};

std::span<const SettingKey> SettingKeys();
const SettingKey* FindSettingKey(std::string_view key);

}  // namespace velt
