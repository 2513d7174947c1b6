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

// Points the program's temporary folder (core/temporary_folder.h) at the settings' one. A folder that
// does not exist or cannot be written to is refused with a message naming it, and the folder is left
// as it was: false then.
bool ApplyTemporaryFolder(const Settings& settings, UserInterface& ui);

// The message for a temporary folder that cannot be used, or "" when it can.
std::string TemporaryFolderRefusal(const std::string& folder);

// The undo buffer size the editing commands use: the settings' value, in frames.
inline std::int32_t UndoBufferSize(const Settings& settings) {
  return settings.undoBufferSize;
}

}  // namespace velt::shell
