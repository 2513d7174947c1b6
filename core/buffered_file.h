// A byte file with read-ahead, an optional released-handle mode, byte-range insertion and deletion,
// and the file layer's uniform error messages.
//
// Units are bytes; positions are 64-bit but a file never grows past 2 147 483 647 bytes, the largest
// size the soundfile and detection formats can address. The layer keeps its own position and uses
// positioned reads and writes, so a released handle can be closed and reopened between operations
// without losing its place. Errors are kept in LastError() and, unless reporting is off, shown through
// the UserInterface given at construction. After a failure every operation but Close (and the
// header flush of soundfiles) refuses to run until the file is opened again.
// Not thread-safe: one owner at a time.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace velt {

class UserInterface;
class TemporaryFolder;

// Bits of an open mode.
inline constexpr unsigned kOpenRead = 0;
inline constexpr unsigned kOpenReadWrite = 2;
inline constexpr unsigned kOpenCreate = 0x1000;
inline constexpr unsigned kOpenCreateReadWrite = kOpenCreate | kOpenReadWrite;
// With kOpenCreate: the file must not exist yet (O_EXCL, a link at the name is not followed) and is
// made with mode 0600. After the open the bit is dropped from OpenMode(), so that a Recreate empties
// the same file instead of failing on it.
inline constexpr unsigned kOpenExclusive = 0x2000;

inline constexpr std::int64_t kMaxFileSize = 2147483647;  // 31 bits

enum class SeekOrigin { Begin, Current, End };

// A file's date with two-second resolution.
struct FileDate {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

class BufferedFile {
 public:
  explicit BufferedFile(UserInterface* ui = nullptr);
  virtual ~BufferedFile();
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  virtual bool Open(const std::string& path, unsigned mode);
  // A fresh unguessable name in the temporary folder, created exclusively for read/write (a name that
  // is taken, by a planted link too, is passed over) and removed on SIGTERM, SIGHUP and SIGINT.
  virtual bool OpenTemporary(TemporaryFolder& folder);
  bool Close();
  // Marks the file to be deleted, then closes it.
  bool CloseAndDelete();
  // Closes, then deletes the file by name; true when no path was held.
  bool Delete();
  // Closes and opens the same path again with the create bit: the file becomes empty.
  virtual bool Recreate();

  // Bytes read, or -1.
  virtual std::int64_t Read(void* buffer, std::int64_t count);
  // Bytes written (fewer after a failure part way), or -1.
  virtual std::int64_t Write(const void* buffer, std::int64_t count);
  // The new position, or -1.
  virtual std::int64_t Seek(std::int64_t distance, SeekOrigin origin);
  virtual std::int64_t GetPosition();
  virtual std::int64_t GetLength();
  std::int64_t GetLength64();
  std::int64_t GetLengthInUnits() { return GetLength64() / UnitSize(); }
  const std::string& GetPath() const { return path_; }
  virtual char TypeTag() const { return 'I'; }
  virtual int UnitSize() const { return 1; }
  // Appends count zero units at the position.
  virtual std::int64_t WriteSilence(std::int64_t count);
  // Removes count bytes at offset, moving the tail down.
  virtual bool DeleteRange(std::int64_t offset, std::int64_t count);
  // Makes room for count bytes at offset, moving the tail up; the gap keeps whatever bytes it held.
  virtual bool InsertRange(std::int64_t offset, std::int64_t count);
  virtual bool SetEndOfFile();
  std::optional<velt::FileDate> FileDate();
  // Returns the previous setting. Switching it on releases the handle at once.
  bool SetReleaseHandle(bool on);
  bool SetReadAhead(bool on);

  bool IsOpen() const { return (state_ & kFileOpen) != 0; }
  bool HandleIsOpen() const { return fd_ >= 0; }
  bool ok() const { return ok_; }
  unsigned OpenMode() const { return openMode_; }
  bool Writable() const { return (openMode_ & 3) != 0; }

  // While off, failures are only recorded in LastError(), not shown (quiet probes).
  bool ReportFileErrors() const { return reportErrors_; }
  bool SetReportFileErrors(bool on);
  const std::string& LastError() const { return lastError_; }
  UserInterface* Interface() const { return ui_; }
  void SetInterface(UserInterface* ui) { ui_ = ui; }

 protected:
  // Positioned transfers below the read-ahead, for layers that address the file themselves. Both
  // loop over partial transfers and report failures like Read and Write.
  std::int64_t ReadAt(std::int64_t offset, void* buffer, std::int64_t count);
  std::int64_t WriteAt(std::int64_t offset, const void* buffer, std::int64_t count);
  // OpenTemporary for every layer: draws names until open(name) creates one (it must pass
  // kOpenExclusive), quietly passing over names that are taken; registers the file for removal on a
  // signal. Reports the last failure only.
  template <typename OpenName>
  bool OpenFreshName(TemporaryFolder& folder, const std::string& extension, OpenName open);
  // Records a failure with the message template (its "%s" takes the path) and shows it.
  void Fail(const char* messageTemplate);
  // Records and shows the failure of an open: "Couldn't open a file %s." and the reason for errno.
  void FailOpen(int error);
  // Shows a message that does not come from a template of this layer.
  void Report(const std::string& message);
  void SetOk(bool ok) { ok_ = ok; }
  void DiscardReadAhead() { raValid_ = false; }
  void ForgetLength() { lengthKnown_ = false; }

  // Makes sure the OS handle is open for one operation and releases it afterwards when the
  // released-handle mode is on.
  class HandleScope {
   public:
    explicit HandleScope(BufferedFile& file);
    ~HandleScope();
    bool ok() const { return ok_; }

   private:
    BufferedFile& file_;
    bool ok_;
  };

 private:
  static constexpr unsigned kHandleOpen = 1;
  static constexpr unsigned kFileOpen = 2;
  static constexpr std::int64_t kReadAheadSize = 8192;
  static constexpr std::int64_t kMoveSize = 65536;

  bool OpenHandle(bool create);
  std::string NextTemporaryName(TemporaryFolder& folder, const std::string& extension);
  void RegisterTemporaryName();
  void ForgetTemporaryName();
  void ReleaseHandle();
  bool CloseInternal();
  std::int64_t RawRead(std::int64_t offset, void* buffer, std::int64_t count);
  bool MoveBytes(std::int64_t from, std::int64_t to, std::int64_t count, bool backwards);

  std::string path_;
  std::int64_t position_ = 0;
  unsigned state_ = 0;
  unsigned openMode_ = 0;
  bool ok_ = false;
  int fd_ = -1;
  int openError_ = 0;       // errno of the last failed open of the handle
  int temporarySlot_ = -1;  // the cleanup table's slot of a temporary file
  bool createdExclusively_ = false;
  bool releaseHandle_ = false;
  std::unique_ptr<std::uint8_t[]> readAhead_;
  std::int64_t raStart_ = 0;
  std::int64_t raCount_ = 0;
  bool raValid_ = false;
  bool raEnabled_ = true;
  std::int64_t cachedLength_ = 0;
  bool lengthKnown_ = false;
  bool deleteOnClose_ = false;
  int handleDepth_ = 0;
  UserInterface* ui_;
  bool reportErrors_ = true;
  std::string lastError_;
};

template <typename OpenName>
bool BufferedFile::OpenFreshName(TemporaryFolder& folder, const std::string& extension, OpenName open) {
  constexpr int kAttempts = 32;
  const bool report = reportErrors_;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string name = NextTemporaryName(folder, extension);
    openError_ = 0;
    createdExclusively_ = false;
    // Only a failure that is not a taken name, or the last one, is worth a message.
    reportErrors_ = false;
    const bool opened = open(name);
    reportErrors_ = report;
    if (opened) {
      RegisterTemporaryName();
      return true;
    }
    // Made but not usable (its header could not be written): it goes again.
    if (createdExclusively_) {
      CloseInternal();
      ::unlink(name.c_str());
    }
    if (openError_ != EEXIST || attempt + 1 == kAttempts) {
      Report(lastError_);
      return false;
    }
  }
  return false;
}

}  // namespace velt
