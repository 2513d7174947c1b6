// Where the settings live on disk and how the program starts with them.
//
// The folder is $XDG_CONFIG_HOME/velt (when that is an absolute path), else ~/.config/velt. It holds
// the setup file "vazivur.stp" (the settings record alone) and the autogroup "autogrp.vgr". Start-up:
// the defaults, with the system's temporary folder; then the setup file, when present, with the
// keep-names flag forced (its destination names are not taken); then, when autosave is on and the
// autogroup exists, the autogroup's record; when autosave is off the undo buffer size is 40000.
//
// A file that cannot be used (too old, damaged, unreadable) is reported and passed over; it is never
// written over: a change of the setup sets a damaged file aside first (core/atomic_file.h). The setup
// file is replaced whole and atomically; a change holds its StoreLock from the read to the write.
// Messages go through the UserInterface given. Not thread-safe.
#pragma once

#include <string>

#include "settings/group_file.h"
#include "settings/settings.h"
#include "settings/settings_record.h"

namespace velt {

class UserInterface;

// The folder, without a trailing slash; "" when neither variable gives one. Not created.
std::string SettingsFolder();

enum class StoredState {
  Missing,
  Read,
  TooOld,      // below version 16: "Incorrect setup/group file. Please delete it!"
  Damaged,     // the bytes are no such file: set it aside before writing a new one
  Unreadable,  // it cannot be opened or read now; it may be whole
};

struct SetupReading {
  StoredState state = StoredState::Missing;
  std::string problem;  // for Damaged and Unreadable
  RecordReading record;
};

// Applies the setup file at path to the live settings (nothing when it cannot be used).
SetupReading ReadSetupFile(const std::string& path, Settings& live, bool forceKeepNames);
// Reads a group file onto the start settings.
SetupReading ReadGroupFile(const std::string& path, const Settings& start, GroupFile& group);

// The message for a file that cannot be used, with its path; "" for Missing and Read.
std::string StoredProblemText(const std::string& path, const SetupReading& reading, const char* kind);

struct StartUpReport {
  bool setupRead = false;
  bool groupReopened = false;
};

// The start-up sequence over the files in folder (SettingsFolder() when empty). Problems with either
// file are shown as warnings; the program goes on with what could be read.
Settings StartUpSettings(UserInterface& ui, std::string folder = {}, StartUpReport* report = nullptr);

// The defaults as they stand before any file is read: the system's temporary folder filled in.
Settings DefaultSettings();

// Writes the settings as the setup file (the folder made first), atomically; false with the message.
// The caller holds the file's StoreLock.
bool WriteSetupFile(const std::string& path, const Settings& settings, UserInterface& ui);

}  // namespace velt
