// Replacing a store whole, so that whatever happens part way (a full disk, a failed write, the
// program killed, the machine losing power) the store holds either its old or its new content.
//
// The sequence, in one place for every store: the new content goes to a new file in the store's own
// folder (so that the rename stays within one file system), created exclusively under an unguessable
// name (".<name>.<random>.new", O_EXCL|O_NOFOLLOW, the old file's mode or 0666 less the umask); it is
// written whole, fsync'ed, closed, renamed over the store, and the folder is fsync'ed so that the
// rename itself is on the disk. Any failure removes the new file and leaves the store untouched. The
// new file is registered for removal on SIGTERM, SIGHUP and SIGINT (core/temporary_folder.h).
//
// A store that reads as damaged is never written over: SetDamagedAside renames it to
// "<name>.damaged-YYYYMMDD-HHMM" (a name not yet taken) and the caller tells the user that name.
// Messages go through the UserInterface given. Not thread-safe per object.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace velt {

class UserInterface;

class AtomicFile {
 public:
  explicit AtomicFile(std::string path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the new file. False with the message when it cannot be made.
  bool Begin(UserInterface& ui);
  // The new file's path, for a layer that writes it by name (a soundfile); it must be closed again
  // before Commit.
  const std::string& NewPath() const { return newPath_; }
  // Appends the bytes, whole; false with the message (the new file is then given up).
  bool Write(std::span<const std::uint8_t> bytes, UserInterface& ui);
  // Flushes the new file to the disk and puts it in the store's place. False with the message; the
  // store is then as it was.
  bool Commit(UserInterface& ui);
  // Gives the new file up (the destructor does it too when Commit was not reached).
  void Abandon();

 private:
  bool Fail(int error, UserInterface& ui);

  std::string path_;
  std::string newPath_;
  int fd_ = -1;
  int slot_ = -1;
};

// The whole sequence for content held in memory.
bool ReplaceFile(const std::string& path, std::span<const std::uint8_t> bytes, UserInterface& ui);

// Renames a damaged store out of the way to "<path>.damaged-<date>-<time>" (with "-2", "-3" ... when
// that is taken) and returns the new name; "" with the message when it cannot be moved (it is then
// still in its place, and must not be written over).
std::string SetDamagedAside(const std::string& path, UserInterface& ui);

// Where tests make the sequence fail: called before each step; a non-zero return is taken as the
// errno of that step failing. nullptr: no faults.
enum class AtomicStep { Create, Write, Sync, Rename, SyncFolder };
using AtomicFault = int (*)(AtomicStep step);
void SetAtomicFaultForTesting(AtomicFault fault);

}  // namespace velt
