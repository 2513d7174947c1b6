/*
 * Finds the settings folder, reads the setup file and the autogroup from it, and writes the setup
 * file back. ReadWhole loads a file into memory, allowing one byte past the size limit so that
 * oversized input can be detected. ReadSetupFile passes the bytes to ApplySettingsRecord and
 * ReadGroupFile passes them to DecodeGroup; each maps the decoder's verdict onto a StoredState.
 * StartUpSettings applies the defaults, then the setup file, then the autogroup when autosave is
 * on, and gives each SetupReading to Warn, which turns it into user warnings through
 * StoredProblemText. WriteSetupFile encodes first, creates any missing folders, and then hands the
 * bytes to ReplaceFile.
 */
#include "settings/setup_store.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/atomic_file.h"
#include "core/temporary_folder.h"
#include "core/user_interface.h"
#include "settings/settings_texts.h"

namespace velt {

namespace {

// A group holds at most 2 x 65535 windows of at most 64 KiB: anything near this size is no group.
constexpr std::size_t kLargestStoredFile = std::size_t{64} << 20;

// Treats an unset variable and one set to the empty string alike, returning "" for both.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return (value && *value) ? std::string(value) : std::string();
}

// Creates each prefix that ends before a '/', then the whole path, and accepts folders that
// already exist. Starting at 1 skips the empty prefix of an absolute path, so "/a/b" tries "/a"
// and then "/a/b". On failure errno is left from the failing mkdir for the caller's message.
bool MakeFolders(const std::string& path) {
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at == path.size() || path[at] == '/') {
      const std::string prefix = path.substr(0, at);
      if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

// The whole file, at most limit bytes (one more shows that it is longer).
StoredState ReadWhole(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& bytes,
                      std::string* problem) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return StoredState::Missing;
    *problem = std::strerror(errno);
    return StoredState::Unreadable;
  }
  // Reading up to limit + 1 bytes tells a file of exactly limit bytes from a longer one: got ==
  // limit + 1 means the file is longer.
  bytes.assign(limit + 1, 0);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    // An interrupted read is retried; a short read just loops again, and a return of 0 marks the
    // end of the file.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *problem = std::strerror(errno);
      ::close(fd);
      return StoredState::Unreadable;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return StoredState::Read;
}

void Warn(UserInterface& ui, const std::string& path, const SetupReading& reading, const char* kind) {
  const std::string text = StoredProblemText(path, reading, kind);
  if (!text.empty()) ui.Warning(text);
  for (const std::string& value : reading.record.refusedValues)
    ui.Warning(
        fmt::format("The {} {} holds an unusable {}; that setting keeps its value.", kind, path, value));
}

}  // namespace

std::string SettingsFolder() {
  // Strips trailing slashes but keeps a lone "/", so "/cfg//" becomes "/cfg" and the folder
  // becomes "/cfg/velt".
  const auto trimmed = [](std::string path) {
    while (path.size() > 1 && path.back() == '/')
      path.pop_back();
    return path;
  };
  const std::string xdg = Env("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is passed over in favour of HOME, and HOME is used without that
  // absolute-path check.
  if (!xdg.empty() && xdg.front() == '/') return trimmed(xdg) + "/velt";
  const std::string home = Env("HOME");
  if (home.empty()) return {};
  return trimmed(home) + "/.config/velt";
}

SetupReading ReadSetupFile(const std::string& path, Settings& live, bool forceKeepNames) {
  SetupReading reading;
  std::vector<std::uint8_t> bytes;
  // The limit is the current record size, so a longer file reaches ApplySettingsRecord as 3619
  // bytes.
  reading.state = ReadWhole(path, kSettingsRecordSize, bytes, &reading.problem);
  if (reading.state != StoredState::Read) return reading;
  reading.record = ApplySettingsRecord(bytes, live, forceKeepNames);
  switch (reading.record.state) {
    case RecordState::Applied:
      break;
    case RecordState::TooOld:
      reading.state = StoredState::TooOld;
      break;
    case RecordState::Damaged:
      reading.state = StoredState::Damaged;
      // Only Damaged copies the record's reason into problem; TooOld leaves problem empty and is
      // reported with the version instead.
      reading.problem = reading.record.damage;
      break;
  }
  return reading;
}

SetupReading ReadGroupFile(const std::string& path, const Settings& start, GroupFile& group) {
  SetupReading reading;
  std::vector<std::uint8_t> bytes;
  // Reset first, so every early return leaves group with start's settings and no windows.
  group = GroupFile{};
  group.settings = start;
  reading.state = ReadWhole(path, kLargestStoredFile, bytes, &reading.problem);
  if (reading.state != StoredState::Read) return reading;
  // The only way past the limit is the one extra byte that ReadWhole allows.
  if (bytes.size() > kLargestStoredFile) {
    reading.state = StoredState::Damaged;
    reading.problem = "it is larger than any group file";
    return reading;
  }
  switch (DecodeGroup(bytes, start, group, &reading.problem)) {
    case GroupState::Loaded:
      break;
    case GroupState::TooOld:
      reading.state = StoredState::TooOld;
      break;
    case GroupState::Damaged:
      reading.state = StoredState::Damaged;
      break;
  }
  // Copied on every decoded outcome, so its version reaches StoredProblemText and its refused
  // values reach Warn.
  reading.record = group.record;
  return reading;
}

std::string StoredProblemText(const std::string& path, const SetupReading& reading, const char* kind) {
  switch (reading.state) {
    case StoredState::Missing:
    case StoredState::Read:
      return {};
    case StoredState::TooOld:
      return fmt::format("{}: {} (its version, {}, is older than 16.)", path, text::kIncorrectSetupFile,
                         reading.record.version);
    case StoredState::Damaged:
      return fmt::format("The {} {} is damaged ({}); its settings were not used.", kind, path,
                         reading.problem);
    case StoredState::Unreadable:
      return fmt::format("The {} {} cannot be read ({}); its settings were not used.", kind, path,
                         reading.problem);
  }
  return {};
}

Settings DefaultSettings() {
  Settings settings;
  settings.temporaryFolder = TemporaryFolder().Path();
  return settings;
}

Settings StartUpSettings(UserInterface& ui, std::string folder, StartUpReport* report) {
  if (folder.empty()) folder = SettingsFolder();
  Settings settings = DefaultSettings();
  if (folder.empty()) return settings;
  const std::string setup = folder + "/" + text::kSetupFileName;
  // Passing true forces keep-names, so the setup file's destination names never replace the live
  // ones at start-up.
  const SetupReading setupReading = ReadSetupFile(setup, settings, true);
  Warn(ui, setup, setupReading, "setup file");
  if (report) report->setupRead = setupReading.state == StoredState::Read;
  // With autosave off the autogroup is not read, and the undo buffer size taken from the setup
  // file is replaced by the default.
  if (!settings.autosave) {
    settings.undoBufferSize = kDefaultUndoBufferSize;
    return settings;
  }
  const std::string autogroup = folder + "/" + text::kAutogroupFileName;
  GroupFile group;
  const SetupReading groupReading = ReadGroupFile(autogroup, settings, group);
  Warn(ui, autogroup, groupReading, "group file");
  // Only a fully loaded autogroup replaces the settings; a TooOld or Damaged one leaves the
  // settings from the setup file in place.
  if (groupReading.state == StoredState::Read) {
    settings = group.settings;
    if (report) report->groupReopened = true;
  }
  return settings;
}

bool WriteSetupFile(const std::string& path, const Settings& settings, UserInterface& ui) {
  std::string problem;
  const std::vector<std::uint8_t> bytes = EncodeSettingsRecord(settings, 0, 0, &problem);
  // An empty result means a text did not fit its field, and nothing on disk is touched.
  if (bytes.empty()) {
    ui.Error(fmt::format("The setup file {} was not written: {}.", path, problem));
    return false;
  }
  const auto slash = path.rfind('/');
  // The slash > 0 test skips folder creation for a file directly under "/" and for a bare file
  // name.
  if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) {
    ui.Error(fmt::format("The folder of the setup file {} cannot be made ({}).", path, std::strerror(errno)));
    return false;
  }
  return ReplaceFile(path, bytes, ui);
}

}  // namespace velt
