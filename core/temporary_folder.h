// The folder in which temporary soundfiles, detection files and store replacements are made, the
// exclusive creation of their names, and the table that removes them when the program is ended by a
// signal.
//
// Program-wide state: one folder instance lives for the program run (Standard()), starting in $TMPDIR
// or /tmp; the setup may point it elsewhere. Names are "velt<pid>_<16 random hex digits>.<ext>": the
// random part comes from the kernel, so nobody can plant a file or a link at a name before it is made.
// A name is only a name until it is created exclusively (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600):
// CreateFile does that, BufferedFile::OpenTemporary does it through its exclusive open bit. A name
// that is taken (by anything, a dangling link included) is never used; another one is drawn.
//
// The cleanup table is a fixed set of path slots written and read without locks or allocation in the
// handler, so the handler is async-signal-safe. SIGTERM and SIGHUP (and SIGINT while no run has taken
// SIGINT to break itself off) unlink every registered path and then end the program by the signal's
// default action, as if nothing had been caught. Folder: thread-safe; table: thread-safe.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

namespace velt {

class TemporaryFolder {
 public:
  TemporaryFolder();  // $TMPDIR or /tmp
  explicit TemporaryFolder(std::string path);

  static TemporaryFolder& Standard();

  std::string Path() const;
  void SetPath(std::string path);
  // How many names were handed out.
  unsigned Counter() const { return counter_.load(); }

  // A fresh unguessable name in the folder; the file is not created (open it with an exclusive
  // create, or use CreateFile).
  std::string NextName(const std::string& extension);
  // Creates a new empty file exclusively (mode 0600) under a fresh name, registers it for removal on
  // a signal and returns its path; "" when no name could be had (errno tells why: the folder is
  // missing or not writable, or every name drawn was taken).
  std::string CreateFile(const std::string& extension);
  // The same for a folder of its own (mode 0700): nobody else can make anything inside it.
  std::string CreateFolder();

  // Tests replace the random part of the names to plant things at them; nullptr restores it.
  void SetNameSourceForTesting(std::function<std::string()> source);

 private:
  mutable std::mutex mutex_;
  std::string path_;
  std::atomic<unsigned> counter_{0};
  std::function<std::string()> nameSource_;
};

// Why temporary files cannot be made in the folder: "does not exist", "is not a folder" or "cannot be
// written to (reason)"; "" when they can.
std::string TemporaryFolderProblem(const std::string& path);

// Sixteen random hex digits from the kernel (a counter mixed with the clock when it has none).
std::string RandomSuffix();

// The cleanup table. Register returns the slot (-1 when the table is full: the file is then only
// removed by its owner's normal end); Forget frees it once the file is gone or kept on purpose.
// Registering installs the handlers the first time.
enum class TemporaryKind { File, Folder };
int RegisterTemporary(const std::string& path, TemporaryKind kind = TemporaryKind::File);
void ForgetTemporary(int slot);
// Forgets the slot holding exactly this path, if any.
void ForgetTemporary(const std::string& path);
// Installs the handlers for SIGTERM, SIGHUP and SIGINT where their action is still the default one
// (a signal the program ignores or handles itself is left alone). The programs call it at start, so
// that a run's own SIGINT handling comes on top of it and gives it back afterwards.
void InstallTemporaryCleanup();
// Removes every registered file, then every registered folder that is empty (what the handler does
// before it ends the program).
void RemoveRegisteredTemporaries();

}  // namespace velt
