/*
 * Edits a soundfile or its detection file in place (copy, cut, paste over, paste insert, paste
 * fill) and takes back the last edit. Each FileEditor step opens a fresh file of the right kind
 * through OpenKind and closes it again, so no handle outlives a call. Before any edit, PrepareUndo
 * wipes the previous undo state, records the file's identity and length, saves the frames the edit
 * may destroy to the undo copy, and persists the state through the keeper. Cuts and inserts
 * rebuild the file from FramePieces, and RecordBeforeRename stores the new identity before the
 * rename; overwrites write in place between BeginOverwrite and EndOverwrite. UndoLastEdit compares
 * the file's current identity with the recorded ones to decide whether the saved state still
 * applies.
 */
#include "core/edit_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/buffered_file.h"
#include "core/detection_file.h"
#include "core/progress.h"
#include "core/temporary_folder.h"
#include "core/user_interface.h"
#include "core/wave_file.h"

namespace velt {

namespace {

// True when anything exists at the path; access with F_OK does not check read or write permission.
bool Exists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

// Returns null when Open fails. Every WaveFile this file opens or creates for copying gets
// SetConvert8(false), so copies between them treat samples the same way.
std::unique_ptr<BufferedFile> OpenKind(const std::string& path, bool detection, unsigned mode,
                                       UserInterface& ui) {
  if (detection) {
    auto file = std::make_unique<DetectionFile>(&ui);
    if (!file->Open(path, mode)) return nullptr;
    return file;
  }
  auto file = std::make_unique<WaveFile>(&ui);
  if (!file->Open(path, mode)) return nullptr;
  file->SetConvert8(false);
  return file;
}

// For a writable WaveFile the header is flushed first. Close is still called when the flush
// failed, and the result is false if either step failed.
bool Close(BufferedFile& file) {
  if (auto* wave = dynamic_cast<WaveFile*>(&file); wave && wave->Writable()) {
    const bool flushed = wave->FlushHeader();
    return file.Close() && flushed;
  }
  return file.Close();
}

// Shortens an open file to length frames.
bool ShortenTo(BufferedFile& file, std::int64_t length) {
  const std::int64_t now = file.GetLength();
  // Never lengthens: a file already at or below the length is left as it is.
  if (now <= length) return true;
  if (auto* wave = dynamic_cast<WaveFile*>(&file)) return wave->DeleteFrames(length, now - length);
  // Every file that is not a WaveFile here comes from OpenKind or CreateLike, so it is a
  // DetectionFile.
  auto& detection = static_cast<DetectionFile&>(file);
  // Truncate drops everything from the position on, so the seek to the new length must come first.
  // A negative Seek result counts as failure.
  return detection.Seek(length, SeekOrigin::Begin) >= 0 && detection.Truncate();
}

// A new file of the same kind (and for a soundfile the same format) as `like`, with no frames.
std::unique_ptr<BufferedFile> CreateLike(const std::string& path, BufferedFile& like, unsigned extraMode,
                                         UserInterface& ui) {
  // The new file takes the soundfile's format but not its frames, because dataSize is set to 0. A
  // detection file has no format to copy.
  if (auto* wave = dynamic_cast<WaveFile*>(&like)) {
    auto file = std::make_unique<WaveFile>(&ui);
    if (!file->Open(path, kOpenCreateReadWrite | extraMode)) return nullptr;
    WaveHeader format = wave->Header();
    format.dataSize = 0;
    if (!file->SetHeader(format)) return nullptr;
    file->SetConvert8(false);
    return file;
  }
  auto file = std::make_unique<DetectionFile>(&ui);
  if (!file->Open(path, kOpenCreateReadWrite | extraMode)) return nullptr;
  return file;
}

// Writes frames first .. first + count - 1 of `from` into a new file at `path`, made beside it and
// renamed over it once whole and flushed.
bool WriteFramesTo(const std::string& path, BufferedFile& from, std::int64_t first, std::int64_t count,
                   Progress* progress, UserInterface& ui) {
  // The random suffix and kOpenExclusive make creation fail rather than reuse a file that is
  // already there.
  const std::string fresh = path + ".new-" + RandomSuffix();
  bool ok = false;
  {
    std::unique_ptr<BufferedFile> out = CreateLike(fresh, from, kOpenExclusive, ui);
    if (out) {
      RegisterTemporary(fresh);
      ok = CopyFrames(from, *out, first, count, 0, true, 0, 100, progress, &ui) == 0;
      // Close is written first so that it runs even after a failed copy.
      ok = Close(*out) && ok;
    }
  }
  // The new file is synced before the rename, so the path is only ever replaced by data already on
  // the disk.
  ok = ok && SyncFileByName(fresh);
  if (ok && ::rename(fresh.c_str(), path.c_str()) != 0) {
    ui.Error("Couldn't replace " + path + ": " + std::strerror(errno));
    ok = false;
  }
  // On any failure the half-made file is removed and the path keeps its old content.
  if (!ok) ::unlink(fresh.c_str());
  ForgetTemporary(fresh);
  return ok;
}

// An overwrite that lengthened the file and was stopped by a full disk can leave bytes behind the data
// that the header does not describe (the header write failed too). The file had none of them before, so
// the undo takes the file back to its size then, once its data ends within it.
bool DropBytesBeyond(const std::string& path, std::int64_t sizeBefore, UserInterface& ui) {
  // Nothing to do when the old size is unknown (negative) or the file has not grown. Example:
  // sizeBefore 1000 and size now 1200, with the data ending at 1000: the file is truncated back to
  // 1000.
  if (sizeBefore < 0 || IdentityOf(path).size <= sizeBefore) return true;
  std::int64_t dataEnd = 0;
  {
    WaveFile file(&ui);
    if (!file.Open(path, kOpenRead)) return false;
    dataEnd = file.DataEnd();
  }
  // Data reaching past the old size means the header describes those bytes, so cutting them would
  // lose frames.
  if (dataEnd > sizeBefore) return true;
  if (::truncate(path.c_str(), sizeBefore) != 0) {
    ui.Error("Couldn't shorten " + path + ": " + std::strerror(errno));
    return false;
  }
  return true;
}

// The bytes before the data of a soundfile, kept beside the undo copy of an overwrite: a write of the
// header's sizes that a full disk stopped half way is undone with them.
bool SaveHead(const std::string& path, const std::string& headPath, UserInterface& ui) {
  std::int64_t dataOffset = 0;
  {
    WaveFile file(&ui);
    if (!file.Open(path, kOpenRead)) return false;
    dataOffset = file.DataOffset();
  }
  BufferedFile in(&ui);
  BufferedFile out(&ui);
  std::vector<std::uint8_t> head(static_cast<std::size_t>(dataOffset));
  // Copies the first dataOffset bytes of the soundfile, everything before its data, into headPath.
  bool ok = in.Open(path, kOpenRead) && in.Read(head.data(), dataOffset) == dataOffset &&
            out.Open(headPath, kOpenCreateReadWrite) && out.Write(head.data(), dataOffset) == dataOffset;
  // The output is closed even when the read or write failed.
  ok = out.Close() && ok;
  return ok && SyncFileByName(headPath);
}

bool PutHeadBack(const std::string& path, const std::string& headPath, UserInterface& ui) {
  // Without a saved head there is nothing to put back.
  if (!Exists(headPath)) return true;
  std::int64_t dataOffset = 0;
  {
    WaveFile file(&ui);
    if (!file.Open(path, kOpenRead)) return false;
    dataOffset = file.DataOffset();
  }
  BufferedFile in(&ui);
  // A head of a different length than the current data offset no longer matches the file's layout,
  // so it is not written.
  if (!in.Open(headPath, kOpenRead) || in.GetLength64() != dataOffset)
    return true;  // another layout: leave it
  std::vector<std::uint8_t> head(static_cast<std::size_t>(dataOffset));
  if (in.Read(head.data(), dataOffset) != dataOffset) return false;
  BufferedFile out(&ui);
  // The saved head is written from offset 0 over the current header bytes.
  bool ok = out.Open(path, kOpenReadWrite) && out.Write(head.data(), dataOffset) == dataOffset;
  ok = out.Close() && ok;
  return ok && SyncFileByName(path);
}

// Selections may arrive in either order; Lo and Hi put their ends in order.
std::int64_t Lo(std::int64_t a, std::int64_t b) {
  return std::min(a, b);
}
std::int64_t Hi(std::int64_t a, std::int64_t b) {
  return std::max(a, b);
}

}  // namespace

// True when the buffer's file for this kind exists, even if it holds no frames.
bool PasteBuffer::HoldsData(bool detection) const {
  return Exists(Path(detection));
}

FileEditor::FileEditor(std::string path, bool detection, UndoState& state, UserInterface& ui,
                       Settings settings)
    : path_(std::move(path)), detection_(detection), state_(state), ui_(ui), settings_(settings) {}

std::unique_ptr<BufferedFile> FileEditor::OpenFile(unsigned mode) {
  return OpenKind(path_, detection_, mode, ui_);
}

std::unique_ptr<BufferedFile> FileEditor::OpenAny(const std::string& path, unsigned mode) {
  return OpenKind(path, detection_, mode, ui_);
}

// Returns -1 when the file cannot be opened.
std::int64_t FileEditor::Length(unsigned mode) {
  std::unique_ptr<BufferedFile> file = OpenFile(mode);
  if (!file) return -1;
  const std::int64_t length = file->GetLength();
  file->Close();
  return length;
}

// Persists the undo state through the keeper. Without a keeper there is nothing to persist, which
// counts as success.
bool FileEditor::Keep() {
  return settings_.keeper == nullptr || settings_.keeper->Keep(state_);
}

// Both ends are inclusive. Example: a = 10, b = 4 copies frames 4..10, which is 7 frames. A range
// that runs outside the file is refused.
bool FileEditor::Copy(std::int64_t a, std::int64_t b, PasteBuffer& buffer) {
  const std::int64_t lo = Lo(a, b);
  const std::int64_t hi = Hi(a, b);
  std::unique_ptr<BufferedFile> file = OpenFile(kOpenRead);
  if (!file) return false;
  if (lo < 0 || hi >= file->GetLength()) return false;
  return WriteFramesTo(buffer.Path(detection_), *file, lo, hi - lo + 1, settings_.progress, ui_);
}

bool FileEditor::MakeUndoCopy(BufferedFile& file, std::int64_t first, std::int64_t count) {
  if (state_.copyPath.empty()) {
    ui_.Error("No place for the undo copy.");
    return false;
  }
  ::unlink(state_.copyPath.c_str());
  state_.copyExists = false;
  bool ok = false;
  {
    std::unique_ptr<BufferedFile> copy = CreateLike(state_.copyPath, file, 0, ui_);
    if (copy) {
      ok = CopyFrames(file, *copy, first, count, 0, true, 0, 100, settings_.progress, &ui_) == 0;
      ok = Close(*copy) && ok;
    }
  }
  // The copy must be on the disk before the file it saves is touched.
  ok = ok && SyncFileByName(state_.copyPath);
  if (!ok) {
    ::unlink(state_.copyPath.c_str());
    return false;
  }
  state_.copyExists = true;
  return true;
}

bool FileEditor::SaveUndoRange(std::int64_t first, std::int64_t last) {
  std::unique_ptr<BufferedFile> file = OpenFile(kOpenRead);
  if (!file) return false;
  const std::int64_t length = file->GetLength();
  // The range is clamped to the file. Example: first -5 and last 20 in a file of length 10 save
  // frames 0..9. An empty result saves nothing and still succeeds.
  first = std::max<std::int64_t>(first, 0);
  last = std::min(last, length - 1);
  if (first > last) return true;
  if (!MakeUndoCopy(*file, first, last - first + 1)) return false;
  state_.savedFirst = first;
  state_.savedLast = last;
  return true;
}

bool FileEditor::PrepareUndo(std::int64_t first, std::int64_t last, EditKind kind) {
  const std::int64_t length = Length();
  if (length < 0) return false;
  if (first < 0) first = 0;
  // A negative first means the start of the file; a negative last means its final frame.
  if (last < 0) last = length - 1;
  // The most frames an overwrite keeps for undo. A value of 0 or less keeps none.
  const std::int64_t d = settings_.undoBufferSize;
  // A new edit replaces the state of the last one: a copy saved for an earlier edit describes frames
  // that edit may have moved or changed since, so it is never taken for this one.
  ClearUndo();
  state_.before = IdentityOf(path_);
  state_.lengthBefore = length;
  bool saved = true;
  if (kind == EditKind::Cut) {
    // The cut frames leave the file: all of them are kept, or the cut could not be taken back whole.
    saved = SaveUndoRange(first, last);
  } else if (kind == EditKind::Overwrite && d > 0) {
    // An overwrite larger than d keeps only the d frames around its middle. Example: first 0, last
    // 999, d 100 gives middle 499 and saves 449..548. An insert saves no frames, because its undo
    // only removes what was inserted.
    if (last - first + 1 <= d) {
      saved = SaveUndoRange(first, last);
    } else {
      const std::int64_t middle = (first + last) / 2;
      saved = SaveUndoRange(middle - d / 2, middle - d / 2 + d - 1);
    }
  }
  // A soundfile overwrite also keeps its header bytes, in copyPath + ".head".
  if (saved && !detection_ && kind == EditKind::Overwrite)
    saved = SaveHead(path_, state_.copyPath + ".head", ui_);
  if (!saved) return false;
  state_.editFirst = first;
  state_.editLast = last;
  state_.kind = kind;
  // after stays unknown until EndOverwrite or the rebuild hook records it. Keep runs before the
  // file is touched.
  state_.after = {};
  return Keep();
}

void FileEditor::ClearUndo() {
  if (!state_.copyPath.empty()) {
    ::unlink(state_.copyPath.c_str());
    ::unlink((state_.copyPath + ".head").c_str());
  }
  // Only copyPath survives the reset. The result of Keep is ignored here.
  const std::string copyPath = state_.copyPath;
  state_ = UndoState{};
  state_.copyPath = copyPath;
  Keep();
}

bool FileEditor::RestoreUndo(bool drop) {
  // Nothing to do when no frames were saved and no length was recorded.
  if (!state_.HasSaved() && state_.lengthBefore < 0) return true;
  std::unique_ptr<BufferedFile> file = OpenFile(kOpenReadWrite);
  if (!file) return false;
  bool ok = true;
  if (state_.HasSaved()) {
    std::unique_ptr<BufferedFile> copy = OpenAny(state_.copyPath, kOpenRead);
    // The saved frames go back to savedFirst, where they were taken from.
    ok = copy != nullptr && CopyFrames(*copy, *file, 0, state_.savedLast - state_.savedFirst + 1,
                                       state_.savedFirst, true, 0, 100, settings_.progress, &ui_) == 0;
  }
  // Only an overwrite can have lengthened the file, so only an overwrite is cut back to its old
  // length.
  if (ok && state_.kind == EditKind::Overwrite && state_.lengthBefore >= 0)
    ok = ShortenTo(*file, state_.lengthBefore);
  ok = Close(*file) && ok;
  // These steps reopen the path by name, so they run after the file is closed.
  if (ok && !detection_ && state_.kind == EditKind::Overwrite) {
    ok =
        DropBytesBeyond(path_, state_.before.size, ui_) && PutHeadBack(path_, state_.copyPath + ".head", ui_);
  }
  // The state is cleared only on success, so a failed restore can be tried again.
  if (ok && drop) ClearUndo();
  return ok;
}

namespace {
// Records the identity the rebuilt file will have, as after for an edit or undone for an undo, and
// persists it before the rename. This lets UndoLastEdit recognise work that was interrupted at the
// rename.
class RecordBeforeRename final : public RebuildHook {
 public:
  RecordBeforeRename(UndoState& state, UndoKeeper* keeper, bool undoing)
      : state_(state), keeper_(keeper), undoing_(undoing) {}
  bool BeforeRename(const FileIdentity& identity) override {
    (undoing_ ? state_.undone : state_.after) = identity;
    return keeper_ == nullptr || keeper_->Keep(state_);
  }

 private:
  UndoState& state_;
  UndoKeeper* keeper_;
  bool undoing_;
};
}  // namespace

bool FileEditor::Rebuild(const std::vector<FramePiece>& pieces, BufferedFile*, bool undoing) {
  RecordBeforeRename hook(state_, settings_.keeper, undoing);
  return RebuildFile(path_, detection_, pieces, settings_.progress, ui_, &hook);
}

// The cut frames reach the paste buffer before the undo state is prepared. The rebuild keeps two
// pieces: frames before lo and frames after hi. Example: length 100, lo 10, hi 19 gives (0, 10)
// and (20, 80).
bool FileEditor::Cut(std::int64_t a, std::int64_t b, PasteBuffer& buffer) {
  const std::int64_t lo = Lo(a, b);
  const std::int64_t hi = Hi(a, b);
  const std::int64_t length = Length();
  if (length < 0 || lo < 0 || hi >= length) return false;
  if (!Copy(lo, hi, buffer)) return false;
  if (!PrepareUndo(lo, hi, EditKind::Cut)) return false;
  const std::vector<FramePiece> pieces{{FramePiece::From::Self, 0, lo, nullptr},
                                       {FramePiece::From::Self, hi + 1, length - hi - 1, nullptr}};
  // When the rebuild fails the undo state is dropped, so it never describes an edit that did not
  // happen.
  if (!Rebuild(pieces, nullptr, false)) {
    ClearUndo();
    return false;
  }
  return true;
}

bool FileEditor::CheckPasteFormat(const std::string& bufferPath, std::int64_t fileLength) {
  if (detection_) return true;
  WaveFile pasted(&ui_);
  if (!pasted.Open(bufferPath, kOpenRead)) return false;
  const WaveHeader b = pasted.Header();
  pasted.Close();
  WaveFile file(&ui_);
  if (!file.Open(path_, kOpenReadWrite)) return false;
  const WaveHeader f = file.Header();
  // An empty file takes the paste buffer's format.
  if (fileLength == 0) {
    // An empty file takes the paste buffer's format.
    WaveHeader format = b;
    format.dataSize = 0;
    const bool set = file.SetHeader(format);
    return file.Close() && set;
  }
  file.Close();
  // An empty buffer (dataSize 0) is accepted whatever its format.
  if (b.dataSize != 0 && (b.channels != f.channels || b.samplesPerSec != f.samplesPerSec ||
                          b.bitsPerSample != f.bitsPerSample || b.formatTag != f.formatTag)) {
    ui_.Error(text::kNotCompatible);
    return false;
  }
  return true;
}

std::optional<FileEditor::Pasting> FileEditor::OpenPaste(PasteBuffer& buffer) {
  if (!buffer.HoldsData(detection_)) return std::nullopt;
  Pasting pasting;
  pasting.fileLength = Length();
  if (pasting.fileLength < 0 || !CheckPasteFormat(buffer.Path(detection_), pasting.fileLength))
    return std::nullopt;
  pasting.buffer = OpenAny(buffer.Path(detection_), kOpenRead);
  if (!pasting.buffer) return std::nullopt;
  pasting.frames = pasting.buffer->GetLength();
  return pasting;
}

bool FileEditor::PasteOver(std::int64_t cursor, PasteBuffer& buffer) {
  const std::optional<Pasting> pasting = OpenPaste(buffer);
  if (!pasting) return false;
  const std::int64_t n = pasting->frames;
  // The cursor is clamped to 0..length, so pasting at the end appends and the overwrite range may
  // run past the end, lengthening the file. An empty buffer succeeds without touching the undo
  // state.
  cursor = std::clamp<std::int64_t>(cursor, 0, pasting->fileLength);
  if (n <= 0) return true;
  if (!BeginOverwrite(cursor, cursor + n - 1)) return false;
  std::unique_ptr<BufferedFile> file = OpenFile(kOpenReadWrite);
  bool ok = file != nullptr &&
            CopyFrames(*pasting->buffer, *file, 0, n, cursor, true, 0, 100, settings_.progress, &ui_) == 0;
  if (file) ok = Close(*file) && ok;
  return EndOverwrite() && ok;
}

bool FileEditor::PasteInsert(std::int64_t cursor, PasteBuffer& buffer) {
  const std::optional<Pasting> pasting = OpenPaste(buffer);
  if (!pasting) return false;
  const std::int64_t n = pasting->frames;
  const std::int64_t length = pasting->fileLength;
  cursor = std::clamp<std::int64_t>(cursor, 0, length);
  if (n <= 0) return true;
  if (!PrepareUndo(cursor, cursor + n - 1, EditKind::Insert)) return false;
  // Example: cursor 5, length 20, n 3 gives Self (0, 5), then the buffer's 3 frames, then Self (5,
  // 15).
  const std::vector<FramePiece> pieces{{FramePiece::From::Self, 0, cursor, nullptr},
                                       {FramePiece::From::Other, 0, n, pasting->buffer.get()},
                                       {FramePiece::From::Self, cursor, length - cursor, nullptr}};
  if (!Rebuild(pieces, pasting->buffer.get(), false)) {
    ClearUndo();
    return false;
  }
  return true;
}

bool FileEditor::PasteFill(std::int64_t a, std::int64_t b, PasteBuffer& buffer) {
  const std::int64_t lo = Lo(a, b);
  const std::int64_t hi = Hi(a, b);
  const std::optional<Pasting> pasting = OpenPaste(buffer);
  if (!pasting) return false;
  BufferedFile& pasted = *pasting->buffer;
  const std::int64_t n = pasting->frames;
  // Fills total = hi - lo frames from lo on, repeating the buffer. A selection with hi <= lo does
  // nothing and succeeds.
  if (n <= 0 || lo < 0 || hi <= lo) return true;
  if (!BeginOverwrite(lo, hi)) return false;
  std::unique_ptr<BufferedFile> file = OpenFile(kOpenReadWrite);
  bool ok = file != nullptr;
  const std::int64_t total = hi - lo;
  // One progress for the whole fill: each repetition reports its share.
  for (std::int64_t done = 0; ok && done < total; done += n) {
    // Example: n = 4, lo = 10, hi = 20 gives pieces of 4, 4 and 2 at 10, 14 and 18, reporting
    // progress 0–40, 40–80 and 80–100. Progress is shown only when total exceeds
    // kCopyProgressFrames.
    const std::int64_t piece = std::min(n, total - done);
    const double from = 100.0 * static_cast<double>(done) / static_cast<double>(total);
    const double to = 100.0 * static_cast<double>(done + piece) / static_cast<double>(total);
    ok = CopyFrames(pasted, *file, 0, piece, lo + done, total > kCopyProgressFrames, from, to,
                    settings_.progress, &ui_) == 0;
  }
  if (file) ok = Close(*file) && ok;
  return EndOverwrite() && ok;
}

bool FileEditor::BeginOverwrite(std::int64_t first, std::int64_t last) {
  return PrepareUndo(first, last, EditKind::Overwrite);
}

bool FileEditor::EndOverwrite() {
  // Records what an in-place overwrite left, so a later undo can tell this file apart from one
  // changed since.
  state_.after = IdentityOf(path_);
  return Keep();
}

UndoResult FileEditor::UndoLastEdit() {
  const FileIdentity now = IdentityOf(path_);
  // The undo reached its rename but the state was never cleared.
  if (state_.undone.Known() && now == state_.undone) {
    // An undo that was interrupted after its rename: it is done.
    ClearUndo();
    return UndoResult::Done;
  }
  if (state_.kind == EditKind::Nothing) {
    if (!state_.HasSaved()) return UndoResult::NothingToUndo;
  } else if (state_.before.Known()) {
    // asLeft means the file is exactly as the edit left it. interrupted means the edit recorded no
    // result but the file differs from before, so it stopped part way. Any other difference means
    // someone else changed the file, and the undo is refused.
    const bool asLeft = state_.after.Known() && now == state_.after;
    const bool interrupted = !state_.after.Known() && !(now == state_.before);
    if (!asLeft && !interrupted) {
      if (now == state_.before) {
        // The edit never reached the file.
        ClearUndo();
        return UndoResult::NothingToUndo;
      }
      return UndoResult::FileChanged;
    }
  }
  bool ok = false;
  switch (state_.kind) {
    case EditKind::Nothing:
    case EditKind::Overwrite:
      ok = RestoreUndo(false);
      break;
    case EditKind::Cut: {
      const std::int64_t length = Length();
      if (length < 0) return UndoResult::Failed;
      std::unique_ptr<BufferedFile> copy;
      if (state_.HasSaved()) {
        copy = OpenAny(state_.copyPath, kOpenRead);
        if (!copy) return UndoResult::Failed;
      }
      const std::int64_t first = state_.editFirst;
      const std::int64_t last = state_.editLast;
      std::vector<FramePiece> pieces{{FramePiece::From::Self, 0, std::min(first, length), nullptr}};
      // The gap comes back from the copy as far as it reaches; what it does not hold stays silent.
      const std::int64_t savedFirst = state_.HasSaved() ? std::max(state_.savedFirst, first) : last + 1;
      const std::int64_t savedLast = state_.HasSaved() ? std::min(state_.savedLast, last) : last;
      if (savedFirst > first)
        pieces.push_back({FramePiece::From::Silence, 0, std::min(savedFirst, last + 1) - first, nullptr});
      if (savedFirst <= savedLast) {
        pieces.push_back({FramePiece::From::Other, savedFirst - state_.savedFirst, savedLast - savedFirst + 1,
                          copy.get()});
        if (savedLast < last) pieces.push_back({FramePiece::From::Silence, 0, last - savedLast, nullptr});
      }
      pieces.push_back(
          {FramePiece::From::Self, std::min(first, length), length - std::min(first, length), nullptr});
      ok = Rebuild(pieces, copy.get(), true);
      break;
    }
    case EditKind::Insert: {
      const std::int64_t length = Length();
      if (length < 0) return UndoResult::Failed;
      // The inserted frames are removed, clamped to the current length.
      const std::int64_t first = std::min(state_.editFirst, length);
      const std::int64_t end = std::min(state_.editLast + 1, length);
      const std::vector<FramePiece> pieces{{FramePiece::From::Self, 0, first, nullptr},
                                           {FramePiece::From::Self, end, length - end, nullptr}};
      ok = Rebuild(pieces, nullptr, true);
      break;
    }
  }
  if (!ok) return UndoResult::Failed;
  ClearUndo();
  return UndoResult::Done;
}

std::string UndoFileName(const std::string& path) {
  // Only a dot after the last slash starts an extension. Example: "x.wav" becomes "x.und" and
  // "a.b/c" becomes "a.b/c.und".
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? path.substr(0, dot) : path) + ".und";
}

int CreateUndoFile(const std::string& path, UserInterface& ui, Progress* progress) {
  const std::string backup = UndoFileName(path);
  // Returns 4 when an undo file exists and the user declines to overwrite it; otherwise returns
  // CopyFileBytesSafely's result.
  if (Exists(backup) && !AskYes(ui, "edit.backup-overwrite", text::kUndoFileExists)) return 4;
  return CopyFileBytesSafely(path, backup, ui, progress);
}

int OpenUndoFile(const std::string& path, UserInterface& ui, Progress* progress) {
  const std::string backup = UndoFileName(path);
  // Returns 1, after naming the expected file, when there is no undo file to open.
  if (!Exists(backup)) {
    ui.Error(std::string(text::kUndoFileMissing) + "\n" + backup);
    return 1;
  }
  return CopyFileBytesSafely(backup, path, ui, progress);
}

}  // namespace velt
