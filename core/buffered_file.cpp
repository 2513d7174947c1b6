/*
 * Wraps one POSIX file descriptor behind a path, a current position and a sticky ok_ flag, for
 * positioned and sequential reads and writes, cut and insert of byte ranges, and temporary files.
 * Open checks the file and caches its length. With releaseHandle_ set, the descriptor is closed
 * between calls, and each operation reopens it by path through a HandleScope, which closes it
 * again at the outermost scope. Any failure clears ok_, records a message and shows it when
 * reporting is on; later reads and writes return -1 until the next successful Open. Writes,
 * truncations and range moves drop the cached length and the read-ahead window, so later reads and
 * GetLength64 go back to the file.
 */
#include "core/buffered_file.h"

#include <fcntl.h>
#include <fmt/printf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/temporary_folder.h"
#include "core/texts.h"
#include "core/user_interface.h"

namespace velt {

// The read-ahead buffer is allocated once, for the object's whole life; ui may be null, and then
// messages are only kept in lastError_.
BufferedFile::BufferedFile(UserInterface* ui) : readAhead_(new std::uint8_t[kReadAheadSize]), ui_(ui) {}

BufferedFile::~BufferedFile() {
  CloseInternal();
}

// messageTemplate carries one %s, filled with the path, so the message names the file.
void BufferedFile::Fail(const char* messageTemplate) {
  ok_ = false;
  Report(fmt::sprintf(messageTemplate, path_));
}

namespace {

// The reason an open failed, as a sentence that follows the layer's own message.
std::string OpenFailureReason(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "Permission denied.";
    case ENOENT:
      return "The file or its folder does not exist.";
    case EROFS:
      return "The file system is read-only.";
    case EISDIR:
      return "It is a folder.";
    case ENOTDIR:
      return "A part of its path is not a folder.";
    case EEXIST:
      return "A file of that name exists already.";
    case ELOOP:
      return "It is a symbolic link, or its path has too many of them.";
    case ENAMETOOLONG:
      return "Its name is too long.";
    case EMFILE:
    case ENFILE:
      return "Too many files are open.";
    case ENOSPC:
      return "Disk full.";
    default:
      return fmt::sprintf("%s.", std::strerror(error));
  }
}

}  // namespace

// The reason sentence is added after the layer's own open message; for example, ENOENT gives the
// open message followed by "The file or its folder does not exist."
void BufferedFile::FailOpen(int error) {
  ok_ = false;
  Report(fmt::sprintf(text::kCouldntOpenFile, path_) + " " + OpenFailureReason(error));
}

// The message is always kept for later reading, even while reporting is off or there is no
// UserInterface.
void BufferedFile::Report(const std::string& message) {
  lastError_ = message;
  if (reportErrors_ && ui_) ui_->Error(lastError_);
}

bool BufferedFile::SetReportFileErrors(bool on) {
  const bool previous = reportErrors_;
  reportErrors_ = on;
  return previous;
}

bool BufferedFile::OpenHandle(bool create) {
  // Any nonzero low two bits of the mode open for reading and writing; otherwise the open is
  // read-only.
  int flags = O_CLOEXEC | ((openMode_ & 3) ? O_RDWR : O_RDONLY);
  mode_t permissions = 0666;
  const bool exclusive = create && (openMode_ & kOpenExclusive);
  if (exclusive) {
    flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
    // An exclusive create gets owner-only permissions, 0600, rather than 0666 less the umask.
    permissions = 0600;
  } else if (create) {
    flags |= O_CREAT | O_TRUNC;
  } else if (openMode_ & 3) {
    // Read/write opens are "open always": a missing file is created empty. A read-only open of a
    // missing file fails instead of leaving an empty file behind.
    flags |= O_CREAT;
  }
  do {
    fd_ = ::open(path_.c_str(), flags, permissions);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    openError_ = errno;
    return false;
  }
  // The file is ours now: reopening it later must neither fail on it nor create another one.
  if (exclusive) {
    openMode_ &= ~kOpenExclusive;
    createdExclusively_ = true;
  }
  state_ |= kHandleOpen;
  return true;
}

std::string BufferedFile::NextTemporaryName(TemporaryFolder& folder, const std::string& extension) {
  return folder.NextName(extension);
}

void BufferedFile::RegisterTemporaryName() {
  ForgetTemporaryName();
  temporarySlot_ = RegisterTemporary(path_);
}

void BufferedFile::ForgetTemporaryName() {
  ForgetTemporary(temporarySlot_);
  temporarySlot_ = -1;
}

void BufferedFile::ReleaseHandle() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  state_ &= ~kHandleOpen;
}

// The depth is raised even when the reopen fails, so the destructor's decrement stays balanced and
// nested scopes still count correctly.
BufferedFile::HandleScope::HandleScope(BufferedFile& file) : file_(file), ok_(true) {
  ++file_.handleDepth_;
  if (file_.fd_ >= 0) return;
  if (!file_.IsOpen()) {
    ok_ = false;
    file_.Fail(text::kCouldntOpenFile);
  } else if (!file_.OpenHandle(false)) {
    // errno is saved at once, before FailOpen runs code that could change it.
    const int error = errno;
    ok_ = false;
    file_.FailOpen(error);
  }
}

BufferedFile::HandleScope::~HandleScope() {
  // Only the outermost operation gives the handle back.
  if (--file_.handleDepth_ == 0 && file_.releaseHandle_ && file_.fd_ >= 0) file_.ReleaseHandle();
}

// Everything from the previous file is closed and reset first, so a failed Open leaves no earlier
// file usable.
bool BufferedFile::Open(const std::string& path, unsigned mode) {
  CloseInternal();
  raValid_ = false;
  lengthKnown_ = false;
  deleteOnClose_ = false;
  lastError_.clear();
  path_ = path;
  openMode_ = mode;
  position_ = 0;
  if (!OpenHandle((mode & kOpenCreate) != 0)) {
    FailOpen(errno);
    path_.clear();
    state_ = 0;
    return false;
  }
  struct stat st {};
  const bool statted = ::fstat(fd_, &st) == 0;
  // A folder can be opened read-only, so fstat is what catches it; a failed fstat reports its own
  // errno.
  if (!statted || S_ISDIR(st.st_mode)) {
    FailOpen(statted ? EISDIR : errno);
    ReleaseHandle();
    path_.clear();
    state_ = 0;
    return false;
  }
  // A file larger than the formats can address is refused at open, matching the limit that WriteAt
  // and InsertRange keep.
  if (st.st_size > kMaxFileSize) {
    ok_ = false;
    Report(fmt::sprintf("%s: %s", path_, text::kFileTooLarge));
    ReleaseHandle();
    path_.clear();
    state_ = 0;
    return false;
  }
  cachedLength_ = st.st_size;
  lengthKnown_ = true;
  state_ |= kFileOpen;
  // Only a successful open clears a failure left from the previous file.
  ok_ = true;
  // With handle release on, the descriptor used for the checks is closed now, and the first
  // operation reopens it.
  if (releaseHandle_) ReleaseHandle();
  return true;
}

bool BufferedFile::OpenTemporary(TemporaryFolder& folder) {
  // The lambda opens each candidate name as a new read/write file, created exclusively so that an
  // existing file is never taken over.
  return OpenFreshName(folder, "tmp", [this](const std::string& name) {
    return BufferedFile::Open(name, kOpenCreateReadWrite | kOpenExclusive);
  });
}

bool BufferedFile::CloseInternal() {
  bool closed = true;
  if (fd_ >= 0) {
    closed = ::close(fd_) == 0;
    fd_ = -1;
  }
  // A file marked for deletion is removed and its registration for removal on signals is dropped,
  // so it is not unlinked twice.
  if (deleteOnClose_ && !path_.empty()) {
    ::unlink(path_.c_str());
    ForgetTemporaryName();
  }
  deleteOnClose_ = false;
  state_ = 0;
  raValid_ = false;
  lengthKnown_ = false;
  return closed;
}

bool BufferedFile::Close() {
  const std::string path = path_;
  const bool wasOpen = IsOpen();
  const bool closed = CloseInternal();
  // The path is put back for a moment so that the close-error message names the file; it is
  // cleared again right after.
  if (!closed && wasOpen) {
    path_ = path;
    Fail(text::kErrorClosing);
  }
  path_.clear();
  return closed;
}

bool BufferedFile::CloseAndDelete() {
  deleteOnClose_ = true;
  return Close();
}

bool BufferedFile::Delete() {
  const std::string path = path_;
  Close();
  if (path.empty()) return true;
  const bool removed = ::unlink(path.c_str()) == 0;
  ForgetTemporaryName();
  return removed;
}

// The reopen adds kOpenCreate, so O_TRUNC empties the file; an exclusive flag was already cleared
// when the file was first created, so the reopen does not fail on the file's own name.
bool BufferedFile::Recreate() {
  const std::string path = path_;
  const unsigned mode = openMode_;
  Close();
  return Open(path, mode | kOpenCreate);
}

// Reads until count bytes arrive or the file ends, retrying on EINTR; a short count means end of
// file, and -1 means a read error.
std::int64_t BufferedFile::RawRead(std::int64_t offset, void* buffer, std::int64_t count) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::int64_t done = 0;
  while (done < count) {
    const ssize_t got = ::pread(fd_, out + done, static_cast<std::size_t>(count - done), offset + done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

std::int64_t BufferedFile::ReadAt(std::int64_t offset, void* buffer, std::int64_t count) {
  if (!ok_ || !IsOpen() || offset < 0) return -1;
  if (count <= 0) return 0;
  HandleScope handle(*this);
  if (!handle.ok()) return -1;
  const std::int64_t got = RawRead(offset, buffer, count);
  if (got < 0) Fail(text::kErrorReading);
  return got;
}

std::int64_t BufferedFile::WriteAt(std::int64_t offset, const void* buffer, std::int64_t count) {
  if (!ok_ || !IsOpen() || offset < 0) return -1;
  if (count <= 0) return 0;
  HandleScope handle(*this);
  if (!handle.ok()) return -1;
  raValid_ = false;
  lengthKnown_ = false;
  // The formats address at most 31 bits of bytes: a write that would pass that is refused whole
  // rather than leaving a file that cannot be opened again.
  if (offset + count > kMaxFileSize) {
    Fail(text::kErrorWriting);
    return -1;
  }
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  std::int64_t done = 0;
  int error = 0;
  while (done < count) {
    const ssize_t put = ::pwrite(fd_, in + done, static_cast<std::size_t>(count - done), offset + done);
    if (put < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (put == 0) break;
    done += put;
  }
  if (done < count) {
    // A file-size limit (ulimit -f; EFBIG once SIGXFSZ is ignored) stops the writes as a full disk
    // does, and is told as one: the user's way out is the same.
    const bool full = error == 0 || error == ENOSPC || error == EFBIG;
    ok_ = false;
    Report(fmt::sprintf(text::kErrorWriting, path_) +
           (full ? std::string(" ") + text::kDiskFull : std::string()));
    // A partial write returns the bytes that did land, though ok_ is already cleared; it returns
    // -1 only when nothing was written.
    return done > 0 ? done : -1;
  }
  return done;
}

std::int64_t BufferedFile::Read(void* buffer, std::int64_t count) {
  if (!ok_ || !IsOpen()) return -1;
  if (count <= 0) return 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::int64_t done = 0;
  // The window is checked against the position rather than cleared by Seek, so a seek back into
  // the window still reads from memory.
  if (raEnabled_ && raValid_ && position_ >= raStart_ && position_ < raStart_ + raCount_) {
    const std::int64_t take = std::min(count, raStart_ + raCount_ - position_);
    std::memcpy(out, readAhead_.get() + (position_ - raStart_), static_cast<std::size_t>(take));
    done = take;
    position_ += take;
    if (done == count) return done;
  }
  HandleScope handle(*this);
  if (!handle.ok()) return -1;
  const std::int64_t got = RawRead(position_, out + done, count - done);
  if (got < 0) {
    Fail(text::kErrorReading);
    return -1;
  }
  position_ += got;
  done += got;
  // After a request that was filled completely, up to kReadAheadSize following bytes are fetched;
  // a read error or end of file here just leaves the window empty instead of failing the call.
  if (raEnabled_ && done == count) {
    const std::int64_t ahead = RawRead(position_, readAhead_.get(), kReadAheadSize);
    raValid_ = ahead > 0;
    raStart_ = position_;
    raCount_ = std::max<std::int64_t>(ahead, 0);
  }
  return done;
}

std::int64_t BufferedFile::Write(const void* buffer, std::int64_t count) {
  const std::int64_t put = WriteAt(position_, buffer, count);
  if (put > 0) position_ += put;
  return put;
}

std::int64_t BufferedFile::Seek(std::int64_t distance, SeekOrigin origin) {
  if (!ok_ || !IsOpen()) return -1;
  std::int64_t target = distance;
  if (origin == SeekOrigin::Current) target = position_ + distance;
  if (origin == SeekOrigin::End) {
    const std::int64_t length = GetLength64();
    if (length < 0) return -1;
    target = length + distance;
  }
  // A target past the size limit or before the start fails the file as a read error, and that
  // failure sticks like any other.
  if (target < 0 || target > kMaxFileSize) {
    Fail(text::kErrorReading);
    return -1;
  }
  position_ = target;
  return position_;
}

std::int64_t BufferedFile::GetPosition() {
  return position_;
}

std::int64_t BufferedFile::GetLength() {
  return GetLength64();
}

std::int64_t BufferedFile::GetLength64() {
  if (!IsOpen()) return -1;
  // A known length is returned even after a failure; only an unknown one needs a healthy file and
  // an fstat.
  if (lengthKnown_) return cachedLength_;
  if (!ok_) return -1;
  HandleScope handle(*this);
  if (!handle.ok()) return -1;
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    Fail(text::kErrorReading);
    return -1;
  }
  cachedLength_ = st.st_size;
  lengthKnown_ = true;
  return cachedLength_;
}

// Zeros go out in 4096-byte pieces and stop at the first short or failed write; for example, 10000
// bytes go as 4096, 4096 and 1808, and the bytes written are returned.
std::int64_t BufferedFile::WriteSilence(std::int64_t count) {
  std::vector<std::uint8_t> zeros(4096, 0);
  std::int64_t done = 0;
  while (done < count) {
    const std::int64_t piece = std::min<std::int64_t>(count - done, 4096);
    const std::int64_t put = Write(zeros.data(), piece);
    if (put <= 0) break;
    done += put;
    if (put < piece) break;
  }
  return done;
}

bool BufferedFile::SetEndOfFile() {
  if (!ok_ || !IsOpen()) return false;
  HandleScope handle(*this);
  if (!handle.ok()) return false;
  raValid_ = false;
  lengthKnown_ = false;
  // Truncates or extends the file to the current position.
  if (::ftruncate(fd_, position_) != 0) {
    Fail(text::kErrorWriting);
    return false;
  }
  return true;
}

// backwards copies the last piece first, which an insert needs because its target overlaps the
// source further on; forwards suits a delete. For example, an insert that moves 8 bytes from 2 to
// 6 in one piece reads 2..9 and writes 6..13 before any source byte is overwritten.
bool BufferedFile::MoveBytes(std::int64_t from, std::int64_t to, std::int64_t count, bool backwards) {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(count, kMoveSize)));
  std::int64_t moved = 0;
  while (moved < count) {
    const std::int64_t piece = std::min<std::int64_t>(kMoveSize, count - moved);
    const std::int64_t at = backwards ? count - moved - piece : moved;
    if (ReadAt(from + at, buffer.data(), piece) != piece) {
      // A read failure has already set the message; a short read at end of file still needs one.
      if (ok_) Fail(text::kErrorReading);
      return false;
    }
    if (WriteAt(to + at, buffer.data(), piece) != piece) return false;
    moved += piece;
  }
  return true;
}

bool BufferedFile::DeleteRange(std::int64_t offset, std::int64_t count) {
  if (!ok_ || !IsOpen() || offset < 0 || count < 0) return false;
  const std::int64_t length = GetLength64();
  if (length < 0) return false;
  // An offset at or past the end deletes nothing; that counts as success only when count is 0.
  if (offset >= length || count == 0) return count == 0;
  // For example, length 10, offset 2 and count 3 move 5 bytes from 5 to 2 and truncate to 7; count
  // 20 becomes 8, moves nothing and truncates to 2.
  count = std::min(count, length - offset);
  HandleScope handle(*this);
  if (!handle.ok()) return false;
  if (!MoveBytes(offset + count, offset, length - offset - count, false)) return false;
  raValid_ = false;
  lengthKnown_ = false;
  if (::ftruncate(fd_, length - count) != 0) {
    Fail(text::kErrorWriting);
    return false;
  }
  return true;
}

bool BufferedFile::InsertRange(std::int64_t offset, std::int64_t count) {
  if (!ok_ || !IsOpen() || offset < 0 || count < 0) return false;
  const std::int64_t length = GetLength64();
  if (length < 0) return false;
  if (count == 0) return true;
  // An offset past the end is clamped to the end, so the insert becomes an append.
  if (offset > length) offset = length;
  if (length + count > kMaxFileSize) {
    Fail(text::kErrorWriting);
    return false;
  }
  HandleScope handle(*this);
  if (!handle.ok()) return false;
  raValid_ = false;
  lengthKnown_ = false;
  // Extend first by writing the last byte, so a full disk is found before anything moves.
  const std::uint8_t zero = 0;
  if (WriteAt(length + count - 1, &zero, 1) != 1) {
    // Truncating back drops any partial growth from the failed extension.
    if (::ftruncate(fd_, length) != 0) {
      // Nothing more can be done; the write failure was reported.
    }
    return false;
  }
  return MoveBytes(offset, offset + count, length - offset, true);
}

std::optional<velt::FileDate> BufferedFile::FileDate() {
  struct statx sx;
  std::time_t seconds = 0;
  const int rc = ::statx(AT_FDCWD, path_.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx);
  if (rc != 0 || path_.empty()) {
    const int error = errno;
    Report(path_.empty()
               ? std::string(text::kCannotGetFileInformation)
               : fmt::sprintf("%s: %s %s", path_, text::kCannotGetFileInformation, OpenFailureReason(error)));
    return std::nullopt;
  }
  // The birth time is used where the file system gives one, and the modification time otherwise.
  seconds = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
  std::tm local{};
  if (!::localtime_r(&seconds, &local)) {
    Report(fmt::sprintf("%s: %s", path_, text::kCannotGetFileInformation));
    return std::nullopt;
  }
  velt::FileDate date;
  date.year = local.tm_year + 1900;
  date.month = local.tm_mon + 1;
  date.day = local.tm_mday;
  date.hour = local.tm_hour;
  date.minute = local.tm_min;
  // The seconds are rounded down to an even number: 37 becomes 36.
  date.second = local.tm_sec & ~1;
  return date;
}

bool BufferedFile::SetReleaseHandle(bool on) {
  const bool previous = releaseHandle_;
  releaseHandle_ = on;
  // Turning release on closes an open descriptor at once; the next operation reopens it by path.
  if (on && fd_ >= 0) ReleaseHandle();
  return previous;
}

bool BufferedFile::SetReadAhead(bool on) {
  const bool previous = raEnabled_;
  raEnabled_ = on;
  // The window is dropped either way, so it never keeps data from before the change.
  raValid_ = false;
  return previous;
}

}  // namespace velt
