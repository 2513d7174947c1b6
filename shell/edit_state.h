// The command line's state folder ($XDG_STATE_HOME/velt, else ~/.local/state/velt): what a window of the
// workstation holds while it is open, kept between invocations. The paste buffers ("paste.wav",
// "paste.det") and, per edited file, its undo copy and undo record under "undo/", named by a hash of
// the file's absolute path. The record ties the undo state to the file by path, size and modification
// time; it is replaced atomically and changed only under the record's lock, so two invocations on one
// file take turns. A thin layer: the editing itself is core/edit_file.h.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/edit_file.h"
#include "core/store_lock.h"
#include "run/tool.h"

namespace velt {
class Progress;
class UserInterface;
}  // namespace velt

namespace velt::shell {

// The folder, created (mode 0700) when missing; "" with a message when it cannot be had.
std::string StateFolder(UserInterface& ui);

class FileUndoRecord final : public UndoKeeper {
 public:
  // Locks and reads the record of the file (detection: its detection file's record). False with the
  // message when the lock cannot be had or the record is damaged.
  bool Load(const std::string& folder, const std::string& file, bool detection, UserInterface& ui);
  bool Keep(const UndoState& state) override;
  UndoState& State() { return state_; }
  const std::string& RecordPath() const { return recordPath_; }

 private:
  std::string recordPath_;
  std::string file_;
  UndoState state_;
  StoreLock lock_;
  UserInterface* ui_ = nullptr;
};

std::string AbsolutePath(const std::string& path);

// --undo-buffer when the user gave none: the setup's undo buffer size ('velt setup set
// undo-buffer-size'), as the workstation's windows take it.
inline constexpr std::int64_t kUndoBufferFromSetup = -1;
std::int64_t UndoBufferFrames(std::int64_t given, UserInterface& ui);

// What every command that edits a file in place reads: the file, the block, -y for the whole-file
// question, and --undo-buffer.
struct EditingOptions {
  std::string file;
  std::string range;
  bool yes = false;
  std::int64_t undoBuffer = kUndoBufferFromSetup;
};
void AddUndoBufferOption(CLI::App* command, std::int64_t& undoBuffer);
// The undo buffer's size in frames for the edit, or nullopt with "The number specifying the undo buffer
// size must be positive." for a negative --undo-buffer.
std::optional<std::int64_t> CheckedUndoBuffer(std::int64_t given, UserInterface& ui);

// The undo of an in-place change kept in the state folder: Begin takes the file's record (and its
// lock) and saves the range, End records what the file became and lets the record go.
class StateFolderUndo final : public InPlaceUndo {
 public:
  StateFolderUndo(UserInterface& ui, std::int64_t undoBufferFrames, Progress* progress = nullptr)
      : ui_(ui), undoBuffer_(undoBufferFrames), progress_(progress) {}
  bool Begin(const std::string& path, bool detection, std::int64_t first, std::int64_t last) override;
  bool End() override;

 private:
  UserInterface& ui_;
  std::int64_t undoBuffer_;
  Progress* progress_;
  std::unique_ptr<FileUndoRecord> record_;
  std::unique_ptr<FileEditor> editor_;
};

}  // namespace velt::shell
