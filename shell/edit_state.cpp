/*
 * Keeps the state folder and the per-file undo records that the edit commands rely on. StateFolder
 * picks the base folder from XDG_STATE_HOME or HOME and creates "velt/undo" inside it.
 * FileUndoRecord::Load turns the file's path into an absolute path, hashes it into the record and
 * copy names, takes the lock, and decodes the text record. Keep writes the record back through
 * ReplaceFile, or removes it when there is nothing to undo. StateFolderUndo wraps one in-place
 * overwrite: Begin loads a record and an editor, and End finishes the overwrite and lets both go.
 */
#include "shell/edit_state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "core/atomic_file.h"
#include "core/user_interface.h"
#include "shell/settings_startup.h"

namespace velt::shell {

namespace {

// Creates each prefix ending before a '/', with mode 0700, and treats EEXIST as success. The
// search starts at index 1, so "/a/b" makes "/a" and then "/a/b". The final stat checks that the
// whole path really is a directory.
bool MakeFolders(const std::string& path) {
  std::string built;
  std::size_t at = 0;
  while (at != std::string::npos) {
    at = path.find('/', at + 1);
    built = path.substr(0, at);
    if (built.empty()) continue;
    if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// FNV-1a, 64 bits: a stable name for a path.
std::string HashName(const std::string& text) {
  // The result is 16 lowercase hex digits; the 17th byte holds the terminator.
  std::uint64_t hash = 1469598103934665603ULL;
  for (const unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
  return out;
}

// One key per line after a version line; the edit kind is stored as its integer value.
std::string Encode(const std::string& file, const UndoState& s) {
  std::ostringstream out;
  out << "velt-undo 1\n"
      << "file " << file << "\n"
      << "copy " << (s.copyExists ? 1 : 0) << "\n"
      << "saved " << s.savedFirst << " " << s.savedLast << "\n"
      << "edit " << static_cast<int>(s.kind) << " " << s.editFirst << " " << s.editLast << "\n"
      << "lengthBefore " << s.lengthBefore << "\n"
      << "before " << s.before.size << " " << s.before.modifiedNs << "\n"
      << "after " << s.after.size << " " << s.after.modifiedNs << "\n"
      << "undone " << s.undone.size << " " << s.undone.modifiedNs << "\n";
  return out.str();
}

// The first line must be exactly "velt-undo 1". Unknown keys are ignored, and keys that are
// missing keep the defaults of s. The file key compares the whole rest of its line, so paths with
// spaces still match. Success also needs a file line naming this very file.
bool Decode(const std::string& text, const std::string& file, UndoState& s) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != "velt-undo 1") return false;
  bool fileMatches = false;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "file") {
      fileMatches = line.substr(5) == file;
    } else if (key == "copy") {
      int on = 0;
      words >> on;
      s.copyExists = on != 0;
    } else if (key == "saved") {
      words >> s.savedFirst >> s.savedLast;
    } else if (key == "edit") {
      int kind = -1;
      words >> kind >> s.editFirst >> s.editLast;
      // Any kind from -1 to 2 is accepted; anything else makes the record damaged.
      if (kind < -1 || kind > 2) return false;
      s.kind = static_cast<EditKind>(kind);
    } else if (key == "lengthBefore") {
      words >> s.lengthBefore;
    } else if (key == "before") {
      words >> s.before.size >> s.before.modifiedNs;
    } else if (key == "after") {
      words >> s.after.size >> s.after.modifiedNs;
    } else if (key == "undone") {
      words >> s.undone.size >> s.undone.modifiedNs;
    }
    // A number that fails to read makes the whole record damaged. An empty line fails too, because
    // no key can be read from it.
    if (words.fail()) return false;
  }
  return fileMatches;
}

}  // namespace

std::int64_t UndoBufferFrames(std::int64_t given, UserInterface& ui) {
  return given == kUndoBufferFromSetup ? UndoBufferSize(LoadSettings(ui)) : given;
}

void AddUndoBufferOption(CLI::App* command, std::int64_t& undoBuffer) {
  command->add_option(
      "--undo-buffer", undoBuffer,
      "Most frames kept for undoing an overwrite (default: the setup's undo buffer size, 40000 "
      "unless 'velt setup set undo-buffer-size' changed it; a cut keeps all it removes)");
}

// Zero is allowed; only negative values other than the "from setup" value are refused.
std::optional<std::int64_t> CheckedUndoBuffer(std::int64_t given, UserInterface& ui) {
  if (given < 0 && given != kUndoBufferFromSetup) {
    ui.Error(text::kUndoBufferSizeNegative);
    return std::nullopt;
  }
  return UndoBufferFrames(given, ui);
}

bool StateFolderUndo::Begin(const std::string& path, bool detection, std::int64_t first, std::int64_t last) {
  // A Begin that was never ended is ended first, so one object never holds two records at once.
  End();
  const std::string folder = StateFolder(ui_);
  if (folder.empty()) return false;
  auto record = std::make_unique<FileUndoRecord>();
  if (!record->Load(folder, path, detection, ui_)) return false;
  record_ = std::move(record);
  editor_ = std::make_unique<FileEditor>(
      path, detection, record_->State(), ui_,
      FileEditor::Settings{.undoBufferSize = undoBuffer_, .progress = progress_, .keeper = record_.get()});
  if (editor_->BeginOverwrite(first, last)) return true;
  // After a failed Begin nothing is held, so End then just returns true.
  editor_.reset();
  record_.reset();
  return false;
}

bool StateFolderUndo::End() {
  if (!editor_) return true;
  const bool ended = editor_->EndOverwrite();
  // The editor is released before the record because it holds a pointer to that record as its
  // keeper.
  editor_.reset();
  record_.reset();
  return ended;
}

// realpath works only for a path that exists. Any other absolute path is kept as it is, and a
// relative one is joined to the working directory; if that lookup fails, the path is returned
// unchanged.
std::string AbsolutePath(const std::string& path) {
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    std::string out(real);
    std::free(real);
    return out;
  }
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

std::string StateFolder(UserInterface& ui) {
  std::string base;
  // XDG_STATE_HOME is used only when it is absolute; otherwise HOME/.local/state is used.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') {
    base = state;
  } else if (const char* home = std::getenv("HOME"); home && home[0] != '\0') {
    base = std::string(home) + "/.local/state";
  } else {
    ui.Error(
        "Velt keeps its paste buffers and undo copies in $XDG_STATE_HOME/velt or ~/.local/state/velt, "
        "but neither XDG_STATE_HOME nor HOME is set.");
    return {};
  }
  const std::string folder = base + "/velt";
  if (!MakeFolders(folder + "/undo")) {
    ui.Error("Couldn't make the state folder " + folder + ": " + std::strerror(errno));
    return {};
  }
  return folder;
}

bool FileUndoRecord::Load(const std::string& folder, const std::string& file, bool detection,
                          UserInterface& ui) {
  ui_ = &ui;
  // Making the path absolute means the same file reached from different working directories uses
  // the same record.
  file_ = AbsolutePath(file);
  // The detection suffix keeps a file's detection record apart from its soundfile record.
  const std::string name = HashName(file_ + (detection ? "\n(detection)" : ""));
  recordPath_ = folder + "/undo/" + name + ".rec";
  state_ = UndoState{};
  state_.copyPath = folder + "/undo/" + name + (detection ? ".det" : ".wav");
  // The lock is taken before reading, so the whole read, change and write happens under it.
  if (!lock_.Take(recordPath_, ui)) return false;
  std::ifstream in(recordPath_, std::ios::binary);
  // No record file means nothing to undo yet: the empty state set above is used.
  if (!in) return true;
  std::stringstream text;
  text << in.rdbuf();
  UndoState read;
  read.copyPath = state_.copyPath;
  if (!Decode(text.str(), file_, read)) {
    // A record of another file (a hash collision) or a damaged one: it describes nothing here.
    const std::string aside = SetDamagedAside(recordPath_, ui);
    if (aside.empty()) return false;
    ui.Warning("The undo record of " + file_ + " was damaged and was set aside as " + aside + ".");
    return true;
  }
  state_ = read;
  return true;
}

bool FileUndoRecord::Keep(const UndoState& state) {
  state_ = state;
  // With no edit and nothing saved, the record file is removed instead of written, and a record
  // that is already gone counts as success.
  if (state.kind == EditKind::Nothing && !state.HasSaved()) {
    if (::unlink(recordPath_.c_str()) != 0 && errno != ENOENT) {
      ui_->Error("Couldn't remove " + recordPath_ + ": " + std::strerror(errno));
      return false;
    }
    return true;
  }
  const std::string text = Encode(file_, state);
  return ReplaceFile(
      recordPath_,
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), *ui_);
}

}  // namespace velt::shell
