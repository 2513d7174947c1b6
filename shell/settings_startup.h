// The settings a command starts with, as the workstation starts: the defaults, the user's setup file,
// then the autogroup when autosave is on (settings/setup_store.h), with the restoration block holding
// its start values when no file gave it any.
#pragma once

#include "core/user_interface.h"
#include "settings/settings.h"
#include "settings/setup_store.h"

namespace velt::shell {

Settings LoadSettings(UserInterface& ui, StartUpReport* report = nullptr);

// The defaults with the restoration block's start values, as a new setup file holds them.
Settings StartValues();

// The undo buffer size the editing commands use: the settings' value, in frames.
inline std::int32_t UndoBufferSize(const Settings& settings) {
  return settings.undoBufferSize;
}

}  // namespace velt::shell
