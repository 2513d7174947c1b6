/*
 * Copies frame ranges between buffered files, writes silent frames, and rebuilds a soundfile or
 * detection file from a list of pieces taken from itself, another file or silence. A rebuild
 * writes into a temporary file made in the file's own folder and registered for removal on a
 * signal. It syncs that file, lets an optional hook see its identity, renames it over the file and
 * syncs the folder. Any failure on the way deletes the temporary file and leaves the file as it
 * was. CopyFileBytesSafely copies whole files through AtomicFile, and errors reach the user
 * through the UserInterface.
 */
#include "core/frame_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/atomic_file.h"
#include "core/detection_file.h"
#include "core/progress.h"
#include "core/temporary_folder.h"
#include "core/user_interface.h"
#include "core/wave_file.h"

namespace velt {

namespace {

// Puts a file's read-ahead and released-handle modes back when a copy ends.
class CopyModes {
 public:
  // Keeps what each setter returns and passes it back in the destructor, so every return path of a
  // copy, early ones included, restores both modes.
  explicit CopyModes(BufferedFile& file)
      : file_(file), readAhead_(file.SetReadAhead(false)), release_(file.SetReleaseHandle(false)) {}
  ~CopyModes() {
    file_.SetReadAhead(readAhead_);
    file_.SetReleaseHandle(release_);
  }
  // Not copyable, so the modes are restored only once.
  CopyModes(const CopyModes&) = delete;
  CopyModes& operator=(const CopyModes&) = delete;

 private:
  BufferedFile& file_;
  bool readAhead_;
  bool release_;
};

// "a/b.wav" gives "a", "/b.wav" gives "/", and a bare "b.wav" gives ".".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A single disk-full message, with the layer's last error on a second line when there is one;
// nothing is shown without a UserInterface.
void ReportWriteFailure(BufferedFile& destination, UserInterface* ui) {
  if (!ui) return;
  const std::string& reason = destination.LastError();
  ui->Error(reason.empty() ? std::string(kCopyDiskFull) : std::string(kCopyDiskFull) + "\n" + reason);
}

// Syncing the folder makes a rename in it durable. A folder that does not support syncing (EINVAL)
// counts as synced.
bool SyncFolderOf(const std::string& path) {
  const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  ::close(fd);
  return ok;
}

// "~veltwin.tmp" in the folder, created exclusively; when that name is taken (another edit at work, or
// one that was killed), "~veltwin-<random>.tmp". Registered for removal on a signal.
std::string CreateRebuildName(const std::string& folder, UserInterface& ui) {
  // At most 16 names: the fixed one, then random ones. O_EXCL never reuses an existing file, and
  // O_NOFOLLOW refuses a link at that name. The file starts with mode 0600 until RebuildFile
  // copies the real permissions onto it.
  std::string name = folder + "/~veltwin.tmp";
  for (int attempt = 0; attempt < 16; ++attempt) {
    const int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      RegisterTemporary(name);
      return name;
    }
    // Any error other than a name clash, such as no space or no permission, ends the search at
    // once.
    if (errno != EEXIST) {
      ui.Error(std::string(kNoSpaceForTemporary) + "\n" + name + ": " + std::strerror(errno));
      return {};
    }
    name = folder + "/~veltwin-" + RandomSuffix() + ".tmp";
  }
  ui.Error(std::string(kNoSpaceForTemporary) + "\n" + name + ": " + std::strerror(EEXIST));
  return {};
}

// Deletes the temporary file and takes it off the signal-removal list.
void GiveUp(const std::string& name) {
  ::unlink(name.c_str());
  ForgetTemporary(name);
}

// The pieces are written back to back from frame 0 of out, so done is both the frames written so
// far and the destination position of the next piece. Each piece gets its share of the percent
// range: with a total of 1000 frames, a 250-frame piece after 500 frames reports from 50 to 75.
bool CopyPieces(BufferedFile& self, BufferedFile& out, const std::vector<FramePiece>& pieces,
                Progress* progress, UserInterface& ui) {
  std::int64_t total = 0;
  for (const FramePiece& piece : pieces)
    total += piece.count;
  std::int64_t done = 0;
  if (out.Seek(0, SeekOrigin::Begin) < 0) return false;
  for (const FramePiece& piece : pieces) {
    if (piece.count <= 0) continue;
    const double from = total > 0 ? 100.0 * static_cast<double>(done) / static_cast<double>(total) : 0;
    const double to =
        total > 0 ? 100.0 * static_cast<double>(done + piece.count) / static_cast<double>(total) : 0;
    // Progress shows for long rebuilds as a whole, so each piece reports when the whole is long.
    const bool show = progress != nullptr && total > kCopyProgressFrames;
    // WriteSilentFrames writes at the current position, so silence needs its own seek.
    if (piece.from == FramePiece::From::Silence) {
      if (out.Seek(done, SeekOrigin::Begin) < 0 || WriteSilentFrames(out, piece.count, &ui) != 0)
        return false;
    } else {
      // A piece that is not from the file itself comes from piece.other.
      BufferedFile& in = piece.from == FramePiece::From::Self ? self : *piece.other;
      if (CopyFrames(in, out, piece.start, piece.count, done, show, from, to, progress, &ui) != 0)
        return false;
    }
    done += piece.count;
  }
  return true;
}

}  // namespace

// Returns 0 when all count frames were copied and 1 otherwise. Both files must have the same frame
// size. Every read and write seeks first, so the result never depends on where either file was
// left.
int CopyFrames(BufferedFile& source, BufferedFile& destination, std::int64_t sourceStart, std::int64_t count,
               std::int64_t destinationStart, bool showProgress, double percentFrom, double percentTo,
               Progress* progress, UserInterface* ui) {
  if (count <= 0) return 0;
  const std::int64_t unit = std::max(1, source.UnitSize());
  if (unit != std::max(1, destination.UnitSize())) return 1;
  // Whole pieces of kCopyPieceFrames filling kCopyIoBytes (fewer calls on long copies), never more
  // than the copy needs; page-aligned, so that the kernel copies whole pages.
  const std::int64_t piecesPerCall = std::max<std::int64_t>(1, kCopyIoBytes / (kCopyPieceFrames * unit));
  const std::int64_t perPiece = std::min(piecesPerCall * kCopyPieceFrames, count);
  // The buffer is rounded up to whole 4096-byte pages, which aligned_alloc needs as a multiple of
  // its alignment. For example, 100 frames of 4 bytes are 400 bytes, rounded up to 4096.
  const auto bytes = static_cast<std::size_t>((perPiece * unit + 4095) / 4096 * 4096);
  std::unique_ptr<std::uint8_t, decltype(&std::free)> buffer(
      static_cast<std::uint8_t*>(std::aligned_alloc(4096, bytes)), &std::free);
  if (!buffer) {
    if (ui) ui->Error("Out of memory.");
    return 1;
  }
  // Both files have read-ahead and released handles off for the copy; the guards restore them on
  // every return.
  CopyModes sourceModes(source);
  CopyModes destinationModes(destination);
  // Progress is shown only for copies longer than kCopyProgressFrames.
  const bool show = showProgress && progress != nullptr && count > kCopyProgressFrames;
  std::int64_t done = 0;
  while (done < count) {
    const std::int64_t piece = std::min(perPiece, count - done);
    if (source.Seek(sourceStart + done, SeekOrigin::Begin) < 0) return 1;
    const std::int64_t got = source.Read(buffer.get(), piece);
    // A short read fails the copy, so the write always covers exactly the piece that was read.
    if (got != piece) return 1;  // a failed read was reported by the layer; a short one is no copy
    if (destination.Seek(destinationStart + done, SeekOrigin::Begin) < 0) return 1;
    // The layer's own error message is silenced for the write, so that ReportWriteFailure shows a
    // single disk-full message with the reason.
    const bool report = destination.SetReportFileErrors(false);
    const std::int64_t put = destination.Write(buffer.get(), got);
    destination.SetReportFileErrors(report);
    if (put != got) {
      ReportWriteFailure(destination, ui);
      return 1;
    }
    done += got;
    if (show) {
      // The fraction done is mapped into the caller's range: with percentFrom 50, percentTo 75 and
      // half the count done, the percent is 62.5, and Report gets 0.625.
      const double percent =
          percentFrom + static_cast<double>(done) / static_cast<double>(count) * (percentTo - percentFrom);
      if (progress->Report(percent / 100.0) == Flow::Stop) return 1;
    }
  }
  return 0;
}

// Writes count silent frames at the destination's current position; returns 0 on success and 1 on
// a short write.
int WriteSilentFrames(BufferedFile& destination, std::int64_t count, UserInterface* ui) {
  const std::int64_t unit = std::max(1, destination.UnitSize());
  std::uint8_t silence = 0;
  if (auto* wave = dynamic_cast<WaveFile*>(&destination)) {
    // Unsigned 8-bit samples stored as they are have their midpoint at 128; every other format is
    // silent at zero bytes.
    if (wave->Header().bitsPerSample == 8 && !wave->Convert8()) silence = 128;
  }
  const std::int64_t perPiece = std::max<std::int64_t>(1, kCopyBufferBytes / unit);
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(perPiece * unit), silence);
  std::int64_t done = 0;
  while (done < count) {
    const std::int64_t piece = std::min(perPiece, count - done);
    const bool report = destination.SetReportFileErrors(false);
    const std::int64_t put = destination.Write(buffer.data(), piece);
    destination.SetReportFileErrors(report);
    if (put != piece) {
      ReportWriteFailure(destination, ui);
      return 1;
    }
    done += piece;
  }
  return 0;
}

// The file's size and its modification time in nanoseconds, so 5 s plus 20 ns gives 5000000020; an
// empty identity when stat fails.
FileIdentity IdentityOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {static_cast<std::int64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Flushes the file's data to disk; false when it cannot be opened or synced.
bool SyncFileByName(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

namespace {

// Little-endian: 0x01020304 is stored as the bytes 04 03 02 01.
void PutLe32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t GetLe32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i)
    value |= std::uint32_t{bytes[at + i]} << (8 * i);
  return value;
}

// The new soundfile starts as the old one with an empty data chunk: every byte before the data and
// every chunk after it as they were (less the pad byte that only an odd data size needs), the RIFF and
// data sizes made to fit. The layer then grows the data chunk in front of the trailing chunks.
bool StartEmptyCopy(WaveFile& old, const std::string& oldPath, const std::string& name, UserInterface& ui) {
  BufferedFile in(&ui);
  if (!in.Open(oldPath, kOpenRead)) return false;
  const std::int64_t length = in.GetLength64();
  const std::int64_t dataOffset = old.DataOffset();
  const std::int64_t dataEnd = old.DataEnd();
  // At least the 12-byte RIFF header must come before the data, and the data must end inside the
  // file. The data chunk's size field sits in the 4 bytes just before the data.
  if (length < 0 || dataOffset < 12 || dataEnd < dataOffset || dataEnd > length) return false;
  std::vector<std::uint8_t> head(static_cast<std::size_t>(dataOffset));
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(length - dataEnd));
  if (in.Seek(0, SeekOrigin::Begin) < 0 || in.Read(head.data(), dataOffset) != dataOffset) return false;
  if (!tail.empty() && (in.Seek(dataEnd, SeekOrigin::Begin) < 0 ||
                        in.Read(tail.data(), static_cast<std::int64_t>(tail.size())) !=
                            static_cast<std::int64_t>(tail.size()))) {
    return false;
  }
  // The old file is closed before the new one is written.
  in.Close();
  std::int64_t removed = dataEnd - dataOffset;
  // An odd data end is followed by a pad byte, which is dropped only when it is zero. For example,
  // data from 44 to 1045 (1001 bytes) with a zero pad removes 1002 bytes.
  if ((dataEnd & 1) != 0 && !tail.empty() && tail[0] == 0) {
    tail.erase(tail.begin());
    ++removed;
  }
  const std::int64_t riff = GetLe32(head, 4);
  // The RIFF size shrinks by the bytes removed but never below 4, and the data size becomes 0 for
  // the layer to grow.
  PutLe32(head, 4, static_cast<std::uint32_t>(std::max<std::int64_t>(4, riff - removed)));
  PutLe32(head, static_cast<std::size_t>(dataOffset - 4), 0);
  BufferedFile out(&ui);
  if (!out.Open(name, kOpenCreateReadWrite)) return false;
  bool ok = out.Write(head.data(), dataOffset) == dataOffset;
  if (ok && !tail.empty()) {
    ok = out.Write(tail.data(), static_cast<std::int64_t>(tail.size())) ==
         static_cast<std::int64_t>(tail.size());
  }
  ok = out.Close() && ok;
  if (!ok) ui.Error(std::string(kCopyDiskFull) + "\n" + out.LastError());
  return ok;
}

}  // namespace

bool RebuildFile(const std::string& path, bool detection, const std::vector<FramePiece>& pieces,
                 Progress* progress, UserInterface& ui, RebuildHook* hook) {
  // stat gives the permissions that the temporary file then takes (07777 keeps only the permission
  // bits).
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    ui.Error("Couldn't open a file " + path + ". " + std::strerror(errno));
    return false;
  }
  const std::string name = CreateRebuildName(FolderOf(path), ui);
  if (name.empty()) return false;
  ::chmod(name.c_str(), st.st_mode & 07777);
  bool ok = false;
  if (detection) {
    DetectionFile self(&ui);
    DetectionFile out(&ui);
    ok = self.Open(path, kOpenRead) && out.Open(name, kOpenCreateReadWrite) &&
         CopyPieces(self, out, pieces, progress, ui);
    ok = out.Close() && ok;
    self.Close();
  } else {
    WaveFile self(&ui);
    if (self.Open(path, kOpenRead)) {
      // With convert8 off, 8-bit samples are copied as stored.
      self.SetConvert8(false);
      WaveFile out(&ui);
      // StartEmptyCopy writes the header and trailing chunks; the copy is then reopened as a
      // WaveFile so that the layer can grow the data chunk.
      ok = StartEmptyCopy(self, path, name, ui) && out.Open(name, kOpenReadWrite);
      if (ok) {
        out.SetConvert8(false);
        ok = CopyPieces(self, out, pieces, progress, ui);
        // FlushHeader writes the grown sizes. Close runs even after a failure so that the handles
        // are released.
        ok = out.FlushHeader() && ok;
      }
      ok = out.Close() && ok;
      self.Close();
    }
  }
  // The data is on disk before the rename, so the name never refers to a file whose data is still
  // unwritten.
  if (ok && !SyncFileByName(name)) {
    ui.Error(std::string(kCopyDiskFull) + "\n" + name + ": " + std::strerror(errno));
    ok = false;
  }
  // The hook sees the identity the finished file will have under the path and can still stop the
  // rename, which leaves the file unchanged.
  if (ok && hook) ok = hook->BeforeRename(IdentityOf(name));
  if (ok && ::rename(name.c_str(), path.c_str()) != 0) {
    ui.Error("Couldn't replace " + path + ": " + std::strerror(errno));
    ok = false;
  }
  if (!ok) {
    GiveUp(name);
    return false;
  }
  // After the rename the temporary name is gone and its file is the edited file, so it must leave
  // the signal-removal list. Without this, a later signal could delete the edited file.
  ForgetTemporary(name);
  SyncFolderOf(path);
  return true;
}

// Returns 0 once Commit succeeds and 1 on any failure or Break; a failure before Commit returns
// without committing. Progress is shown only for sources longer than kCopyFileProgressBytes.
int CopyFileBytesSafely(const std::string& source, const std::string& destination, UserInterface& ui,
                        Progress* progress) {
  BufferedFile in(&ui);
  if (!in.Open(source, kOpenRead)) return 1;
  in.SetReadAhead(false);
  const std::int64_t length = in.GetLength64();
  if (length < 0) return 1;
  AtomicFile out(destination);
  if (!out.Begin(ui)) {
    ui.Error(kNoSpaceForTemporary);
    return 1;
  }
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kCopyBufferBytes));
  std::int64_t done = 0;
  while (done < length) {
    const std::int64_t piece = std::min(kCopyBufferBytes, length - done);
    // A short read fails the copy at once.
    if (in.Read(buffer.data(), piece) != piece) return 1;
    if (!out.Write(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(piece)), ui)) {
      ui.Error(kNoSpaceForTemporary);
      return 1;
    }
    done += piece;
    if (progress && length > kCopyFileProgressBytes &&
        progress->Report(static_cast<double>(done) / static_cast<double>(length)) == Flow::Stop) {
      return 1;
    }
  }
  if (!out.Commit(ui)) {
    ui.Error(kNoSpaceForTemporary);
    return 1;
  }
  return 0;
}

}  // namespace velt
