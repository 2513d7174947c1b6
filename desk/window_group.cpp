/*
 * Converts between the desk's window states and group-file window records, and reads and writes
 * whole group files, reporting through the UserInterface. Saving checks the ".vgr" extension,
 * turns each window into a sound or detection record, and encodes them with a copy of the
 * settings. It then looks at the file already at the path: an unreadable one stops the save, and a
 * damaged one is set aside before ReplaceFile writes. Reading decodes onto the start settings,
 * warns about refused values and skipped older-layout records, and marks the active window by its
 * path. The autogroup calls do nothing when autosave is off or there is no settings folder.
 */
#include "desk/window_group.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

#include "core/atomic_file.h"
#include "core/companion_file.h"
#include "core/texts.h"
#include "core/user_interface.h"
#include "settings/group_file.h"
#include "settings/settings_texts.h"
#include "settings/setup_store.h"

namespace velt::desk {

namespace {

constexpr const char* kGroupKind = "group file";

// Clamps rather than wraps: 3,000,000,000 is stored as 2147483647, and anything below the int32
// minimum as that minimum.
std::int32_t Frame32(std::int64_t frame) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(frame, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

WindowState ToRecord(const DeskWindowState& w) {
  WindowState s;
  s.flags = static_cast<std::uint16_t>((w.source ? kWindowProcessingSource : 0) |
                                       (w.destination ? kWindowProcessingDestination : 0) |
                                       (w.maximized ? kWindowMaximized : 0));
  s.fileName = w.path;
  s.left = w.left;
  s.top = w.top;
  s.width = w.width;
  s.height = w.height;
  s.firstVisible = Frame32(w.firstFrame);
  // The zoom is clamped to at least 1 before rounding, so 0.25 frames per pixel is stored as 1.
  // llround takes halves away from zero, so 2.5 becomes 3.
  s.framesPerPixel =
      Frame32(static_cast<std::int64_t>(std::llround(std::clamp(w.framesPerPixel, 1.0, 2147483647.0))));
  s.cursor = Frame32(w.cursor);
  // A block survives only with a non-negative start and an end strictly past it. Start 10 with end
  // 10 is stored as -1, -1.
  const bool block = w.blockStart >= 0 && w.blockEnd > w.blockStart;
  s.blockStart = block ? Frame32(w.blockStart) : -1;
  s.blockEnd = block ? Frame32(w.blockEnd) : -1;
  // Out-of-range switches are pulled to the nearest valid value: 5 becomes 2 and -1 becomes 0.
  s.channelSwitch = static_cast<std::uint16_t>(std::clamp(w.channelSwitch, 0, 2));
  if (w.kind == DeskWindowState::Kind::Soundfile) {
    // Only the first kMaxWindowMarkers markers are written; SaveWindowGroup warns about the rest
    // before calling this.
    const std::size_t kept = std::min<std::size_t>(w.markers.size(), kMaxWindowMarkers);
    for (std::size_t i = 0; i < kept; ++i)
      s.markers.push_back(Frame32(w.markers[i]));
  }
  return s;
}

DeskWindowState FromRecord(const WindowState& s, DeskWindowState::Kind kind) {
  DeskWindowState w;
  w.kind = kind;
  w.path = s.fileName;
  w.left = s.left;
  w.top = s.top;
  w.width = s.width;
  w.height = s.height;
  w.firstFrame = s.firstVisible;
  // A stored zoom of 0 or below reopens at one frame per pixel.
  w.framesPerPixel = std::max<std::int32_t>(s.framesPerPixel, 1);
  w.cursor = s.cursor;
  if (s.blockStart >= 0 && s.blockEnd > s.blockStart) {
    w.blockStart = s.blockStart;
    w.blockEnd = s.blockEnd;
  }
  // On reading, an out-of-range switch becomes 0 (both channels), where writing would have clamped
  // it instead.
  w.channelSwitch = s.channelSwitch <= 2 ? s.channelSwitch : 0;
  // Detection windows never take markers, even if the record holds some.
  if (kind == DeskWindowState::Kind::Soundfile) w.markers.assign(s.markers.begin(), s.markers.end());
  w.source = (s.flags & kWindowProcessingSource) != 0;
  w.destination = (s.flags & kWindowProcessingDestination) != 0;
  w.maximized = (s.flags & kWindowMaximized) != 0;
  return w;
}

void WarnRefused(const std::string& path, const SetupReading& reading, UserInterface& ui) {
  for (const std::string& value : reading.record.refusedValues)
    ui.Warning(fmt::format("The {} {} holds an unusable {}; that setting keeps its value.", kGroupKind, path,
                           value));
}

// quiet silences only the error for an unusable file; warnings about refused values and older
// layouts are still given.
std::optional<WindowGroup> Read(const std::string& path, const Settings& start, UserInterface& ui,
                                bool quiet) {
  GroupFile group;
  const SetupReading reading = ReadGroupFile(path, start, group);
  if (reading.state != StoredState::Read) {
    if (!quiet) {
      if (reading.state == StoredState::Missing) {
        ui.Error(fmt::sprintf(text::kCouldntOpenFile, path));
      } else {
        ui.Error(StoredProblemText(path, reading, kGroupKind));
      }
    }
    return std::nullopt;
  }
  WarnRefused(path, reading, ui);
  WindowGroup out;
  out.settings = group.settings;
  int older = 0;
  // Records not in the current layout are counted instead of converted, so a single warning
  // afterwards reports how many were skipped.
  const auto take = [&](const WindowRecord& record, DeskWindowState::Kind kind) {
    if (!record.CurrentLayout()) {
      ++older;
      return;
    }
    out.windows.push_back(FromRecord(record.State(), kind));
  };
  // SoundWindowOpeningOrder yields indices into soundWindows; detection windows follow in their
  // stored order.
  for (const int i : SoundWindowOpeningOrder(group))
    take(group.soundWindows[static_cast<std::size_t>(i)], DeskWindowState::Kind::Soundfile);
  for (const WindowRecord& record : group.detectionWindows)
    take(record, DeskWindowState::Kind::Detection);
  if (older > 0) {
    ui.Warning(fmt::format("The {} {} holds {} window(s) in an older layout; they were not reopened.",
                           kGroupKind, path, older));
  }
  // Only the first window whose path matches is marked, so of two windows on one file only the
  // earlier is made active. An empty name marks none.
  if (!out.settings.activeWindow.empty()) {
    for (DeskWindowState& w : out.windows) {
      if (w.path == out.settings.activeWindow) {
        w.active = true;
        break;
      }
    }
  }
  return out;
}

}  // namespace

bool SaveWindowGroup(const std::string& path, const Settings& settings,
                     const std::vector<DeskWindowState>& windows, UserInterface& ui) {
  // The comparison ignores case, so "take.VGR" is accepted.
  if (!SameIgnoringCase(Extension(path), "vgr")) {
    ui.Error(text::kGroupExtensionRequired);
    return false;
  }
  Settings record = settings;
  std::vector<WindowRecord> sound;
  std::vector<WindowRecord> detection;
  for (const DeskWindowState& w : windows) {
    if (w.kind == DeskWindowState::Kind::Soundfile) {
      if (w.markers.size() > static_cast<std::size_t>(kMaxWindowMarkers)) {
        ui.Warning(fmt::format("The group keeps the first {} markers of {}; {} more were left out.",
                               kMaxWindowMarkers, w.path, w.markers.size() - kMaxWindowMarkers));
      }
      sound.push_back(WindowRecord::Make(ToRecord(w)));
    } else {
      detection.push_back(WindowRecord::Make(ToRecord(w)));
    }
    // The settings are copied, so the caller's settings are not changed. If several windows claim
    // to be active, the last one's path is kept.
    if (w.active) record.activeWindow = w.path;
  }
  std::string problem;
  const std::vector<std::uint8_t> bytes = EncodeGroup(record, sound, detection, &problem);
  // An empty encoding means the encoder refused the group, and problem gives the reason.
  if (bytes.empty()) {
    ui.Error(fmt::format("The {} {} was not written: {}.", kGroupKind, path, problem));
    return false;
  }

  // What is there now: a group that cannot be read as one keeps its bytes under another name, and one
  // that cannot be read at all now (it may be whole) is not replaced.
  GroupFile existing;
  // The existing file is read onto the defaults only to learn its state; a missing or readable
  // file falls through to being replaced.
  const SetupReading reading = ReadGroupFile(path, DefaultSettings(), existing);
  if (reading.state == StoredState::Unreadable) {
    ui.Error(StoredProblemText(path, reading, kGroupKind) + " It was not written over.");
    return false;
  }
  if (reading.state == StoredState::Damaged) {
    const std::string aside = SetDamagedAside(path, ui);
    // When no name could be found to set the damaged file aside, nothing is written and false is
    // returned with no further message here.
    if (aside.empty()) return false;
    ui.Warning(fmt::format("The {} {} was damaged ({}); it is kept as {}.", kGroupKind, path, reading.problem,
                           aside));
  }
  return ReplaceFile(path, bytes, ui);
}

std::optional<WindowGroup> LoadWindowGroup(const std::string& path, const Settings& start,
                                           UserInterface& ui) {
  return Read(path, start, ui, false);
}

// Reads onto the default settings and returns the windows alone, discarding the settings.
std::optional<std::vector<DeskWindowState>> LoadWindowGroup(const std::string& path, UserInterface& ui) {
  auto group = Read(path, DefaultSettings(), ui, false);
  if (!group) return std::nullopt;
  return std::move(group->windows);
}

std::string AutogroupPath(const std::string& folder) {
  const std::string place = folder.empty() ? SettingsFolder() : folder;
  // An empty folder falls back to SettingsFolder(); if that is empty too, "" tells callers there
  // is nothing to load or save.
  if (place.empty()) return {};
  return place + "/" + text::kAutogroupFileName;
}

std::optional<WindowGroup> LoadAutogroup(const Settings& settings, UserInterface& ui,
                                         const std::string& folder) {
  // With autosave off or no path, nullopt is returned without any message.
  if (!settings.autosave) return std::nullopt;
  const std::string path = AutogroupPath(folder);
  if (path.empty()) return std::nullopt;
  return Read(path, settings, ui, true);
}

bool SaveAutogroup(const Settings& settings, const std::vector<DeskWindowState>& windows, UserInterface& ui,
                   const std::string& folder) {
  // Having nothing to do counts as success, so the caller sees true.
  if (!settings.autosave) return true;
  const std::string path = AutogroupPath(folder);
  if (path.empty()) return true;
  std::error_code error;
  // With the error_code overload nothing is thrown, and a folder that already exists is not an
  // error.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  if (error) {
    ui.Error(fmt::format("The folder of the {} {} cannot be made ({}).", kGroupKind, path, error.message()));
    return false;
  }
  return SaveWindowGroup(path, settings, windows, ui);
}

}  // namespace velt::desk
