// Window groups: the soundfile and binary windows a user works on, saved with the settings as a group
// file (".vgr", settings/group_file.h) and reopened later as they were left: position and size, the
// first frame shown and the zoom, the cursor, the block, the channel switch, the markers and the
// processing source and destination marks. The autogroup ("autogrp.vgr" beside the setup file) is the
// group saved at the end of a session and reopened at the start of the next when autosave is on.
//
// A group is written whole and atomically; a group file that reads as damaged is never written over: it
// is set aside under a name of its own first and the user is told that name. Frames are stored as
// 32-bit numbers and the zoom as whole frames per pixel (a view zoomed in further reopens at one frame
// per pixel). Messages go through the UserInterface given. Not thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/settings.h"

namespace velt {
class UserInterface;
}

namespace velt::desk {

struct DeskWindowState {
  enum class Kind { Soundfile, Detection };
  Kind kind = Kind::Soundfile;
  std::string path;  // the soundfile, or the detection file of a binary window
  int left = 0, top = 0, width = 0, height = 0;
  std::int64_t firstFrame = 0;
  double framesPerPixel = 1.0;
  std::int64_t cursor = 0;
  std::int64_t blockStart = -1;       // -1, -1: no block
  std::int64_t blockEnd = -1;         // exclusive
  int channelSwitch = 0;              // 0 both channels, 1 left off, 2 right off
  std::vector<std::int64_t> markers;  // soundfile windows; at most 16
  bool source = false;                // the processing source
  bool destination = false;           // the processing destination
  bool maximized = false;
  bool active = false;  // the window that was active (one per group)

  bool operator==(const DeskWindowState&) const = default;
};

struct WindowGroup {
  Settings settings;  // the start settings with the group's record applied
  // In the order they are to be opened: the soundfile windows marked as processing sources, the other
  // soundfile windows, then the binary windows.
  std::vector<DeskWindowState> windows;
};

// Writes the settings and the windows as the group file at path (which must end in ".vgr": "The file
// must have the GRP extension."). The active window's path goes into the settings' active-window
// field. False with the message when nothing was written.
bool SaveWindowGroup(const std::string& path, const Settings& settings,
                     const std::vector<DeskWindowState>& windows, UserInterface& ui);

// Reads a group onto start; nullopt with the message when it cannot be used (missing, too old, damaged,
// unreadable). Window records in a layout older than this program's are passed over with a warning.
std::optional<WindowGroup> LoadWindowGroup(const std::string& path, const Settings& start, UserInterface& ui);
// The windows alone, read onto the defaults.
std::optional<std::vector<DeskWindowState>> LoadWindowGroup(const std::string& path, UserInterface& ui);

// The autogroup's path in the settings folder (folder: SettingsFolder() when empty); "" when there is
// no settings folder.
std::string AutogroupPath(const std::string& folder = {});
// At start-up: the autogroup when autosave is on and it exists, else nullopt. Quiet about a file that
// cannot be used: the start-up settings (StartUpSettings) have said so already.
std::optional<WindowGroup> LoadAutogroup(const Settings& settings, UserInterface& ui,
                                         const std::string& folder = {});
// At the end of a session: saves the windows as the autogroup when autosave is on (the folder made
// when missing); true when there was nothing to do.
bool SaveAutogroup(const Settings& settings, const std::vector<DeskWindowState>& windows, UserInterface& ui,
                   const std::string& folder = {});

}  // namespace velt::desk
