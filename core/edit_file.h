// Editing a soundfile or its detection file in place: cut, copy, paste (insert, over, fill) through a
// paste buffer, the undo of the last edit, and whole-file backups ("undo files").
//
// Files are edited on disk, never whole in memory: frames move in 61 440-byte pieces (core/frame_copy.h)
// with convert8 off, so every sample width is handled byte for byte. An edit that changes the length
// rebuilds the file beside itself and renames it over the old one; an edit that overwrites frames first
// saves them in the undo copy and flushes it, then records the undo state through the UndoKeeper, and
// only then changes the file. So an edit cut short by a kill, a full disk or a Break leaves either the
// old file or one that UndoLastEdit brings back (for an overwrite: as far as the undo buffer reached).
//
// The undo state belongs to the front end (a window keeps it in memory, the command line in its state
// folder through an UndoKeeper); the engine only reads and changes it. Not thread-safe.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "core/buffered_file.h"
#include "core/frame_copy.h"
#include "core/wave_header.h"

namespace velt {

class BufferedFile;
class Progress;
class UserInterface;
class WaveFile;

namespace text {
inline constexpr const char* kNotCompatible = "The soundfiles are not compatible. Cannot paste.";
inline constexpr const char* kNoBlockSelected = "No block selected.";
inline constexpr const char* kUndoFileExists = "The undo file already exists. Proceed?";
inline constexpr const char* kUndoFileMissing = "The undo file does not exist.";
inline constexpr const char* kUndoBufferSizeNegative =
    "The number specifying the undo buffer size must be positive.";
inline constexpr const char* kFileExistsOverwrite = "The file already exists. Overwrite?";
}  // namespace text

// The undo buffer size of a setup that has none.
inline constexpr std::int64_t kUndoBufferFrames = 40000;

enum class EditKind : int { Nothing = -1, Overwrite = 0, Cut = 1, Insert = 2 };

struct UndoState {
  std::string copyPath;  // the undo copy: a soundfile of the file's format, or a detection file
  bool copyExists = false;
  // The frames the copy holds, first .. last (empty: first the largest integer, last -1).
  std::int64_t savedFirst = std::numeric_limits<std::int64_t>::max();
  std::int64_t savedLast = -1;
  std::int64_t editFirst = 0;
  std::int64_t editLast = -1;
  EditKind kind = EditKind::Nothing;
  // The length before an overwrite, which may lengthen the file (a paste over past the end).
  std::int64_t lengthBefore = -1;
  // The file as it was before the edit and as the edit left it (unknown while it is under way), and
  // as an undo that rebuilds the file leaves it (known just before the rename).
  FileIdentity before;
  FileIdentity after;
  FileIdentity undone;

  bool HasSaved() const { return savedLast >= savedFirst && savedLast >= 0; }
};

// Where a front end keeps the undo state between the steps of an edit. Keep is called at every point at
// which the state must outlive the process; false stops the edit before the file is changed.
class UndoKeeper {
 public:
  virtual ~UndoKeeper() = default;
  virtual bool Keep(const UndoState& state) = 0;
};

// The two paste buffers, as files (they outlive a command-line invocation). A buffer holds data when its
// file exists. Replaced whole by each Copy and Cut: a failed copy leaves the old contents.
class PasteBuffer {
 public:
  PasteBuffer(std::string soundPath, std::string detectionPath)
      : soundPath_(std::move(soundPath)), detectionPath_(std::move(detectionPath)) {}
  const std::string& Path(bool detection) const { return detection ? detectionPath_ : soundPath_; }
  bool HoldsData(bool detection) const;

 private:
  std::string soundPath_;
  std::string detectionPath_;
};

// Why UndoLastEdit did nothing or failed.
enum class UndoResult { Done, NothingToUndo, FileChanged, Failed };

class FileEditor {
 public:
  struct Settings {
    std::int64_t undoBufferSize = kUndoBufferFrames;
    Progress* progress = nullptr;
    UndoKeeper* keeper = nullptr;
  };
  // path: the soundfile, or (detection) the detection file. The undo state must outlive the editor.
  FileEditor(std::string path, bool detection, UndoState& state, UserInterface& ui, Settings settings);

  const std::string& Path() const { return path_; }
  bool Detection() const { return detection_; }
  // The length in frames; -1 (reported) when the file cannot be opened so (by default for writing: a file
  // that cannot be changed is refused before anything is done).
  std::int64_t Length(unsigned mode = kOpenReadWrite);
  // Opens the file the way every edit does (soundfiles with convert8 off).
  std::unique_ptr<BufferedFile> OpenFile(unsigned mode);

  // Block lo .. hi (either order, both included) into the paste buffer.
  bool Copy(std::int64_t a, std::int64_t b, PasteBuffer& buffer);
  bool Cut(std::int64_t a, std::int64_t b, PasteBuffer& buffer);
  bool PasteOver(std::int64_t cursor, PasteBuffer& buffer);
  bool PasteInsert(std::int64_t cursor, PasteBuffer& buffer);
  bool PasteFill(std::int64_t a, std::int64_t b, PasteBuffer& buffer);

  // The frame of an in-place operation (scale, mute, reverse, fades): BeginOverwrite saves first .. last
  // for undo and records the edit; EndOverwrite records what the file became (also after a failure or
  // Break, so that undo brings the saved range back).
  bool BeginOverwrite(std::int64_t first, std::int64_t last);
  bool EndOverwrite();

  bool SaveUndoRange(std::int64_t first, std::int64_t last);
  bool PrepareUndo(std::int64_t first, std::int64_t last, EditKind kind);
  bool RestoreUndo(bool drop);
  void ClearUndo();
  UndoResult UndoLastEdit();

 private:
  bool Keep();
  bool CheckPasteFormat(const std::string& bufferPath, std::int64_t fileLength);
  // The paste buffer opened for a paste into this file, which takes the buffer's format when empty;
  // nullopt when the buffer holds nothing or does not fit (reported).
  struct Pasting {
    std::unique_ptr<BufferedFile> buffer;
    std::int64_t frames = 0;      // the buffer's
    std::int64_t fileLength = 0;  // the file's, before the paste
  };
  std::optional<Pasting> OpenPaste(PasteBuffer& buffer);
  bool Rebuild(const std::vector<FramePiece>& pieces, BufferedFile* other, bool undoing);
  std::unique_ptr<BufferedFile> OpenAny(const std::string& path, unsigned mode);
  bool MakeUndoCopy(BufferedFile& file, std::int64_t first, std::int64_t count);

  std::string path_;
  bool detection_;
  UndoState& state_;
  UserInterface& ui_;
  Settings settings_;
};

// The backup of a file: the same path with the extension "und".
std::string UndoFileName(const std::string& path);
// "Cre&ate undo file": asks "The undo file already exists. Proceed?" (key "edit.backup-overwrite") when
// there is one. 0 done, 1 failed, 4 declined.
int CreateUndoFile(const std::string& path, UserInterface& ui, Progress* progress);
// "Open &undo file": the backup copied back over the file. 0 done, 1 failed or none.
int OpenUndoFile(const std::string& path, UserInterface& ui, Progress* progress);

}  // namespace velt
