// The lock that serialises changes of one store (a library, a presets file, a soundtree, a playlist)
// between processes.
//
// A change reads the store, changes it and writes it whole; two processes doing that at once lose
// one change. So every read-modify-write holds this lock from before the read until after the write.
// It is an advisory flock(2) on a lock file beside the store ("<store>.lock", created empty and never
// removed: removing it would let a waiting process lock a file that another one just made anew). flock
// rather than fcntl locks: an fcntl lock belongs to the process and goes the moment any descriptor of
// the file is closed anywhere in it, and a process holds none across fork; an flock belongs to its
// open file, and the kernel drops it when the holder dies, even by SIGKILL, so a crash never leaves a
// store locked. Nested takes of one store in one process share the lock (they are counted), so a
// function that locks may call another one that locks the same store. Readers do not lock: stores are
// replaced whole by rename (core/atomic_file.h), so a reader sees the old or the new content.
// A second process waits up to WaitLimit() (a few seconds: a change of a store takes milliseconds)
// and then gives up with a message naming the store. Thread-safe; within one process the lock is
// shared, not exclusive.
#pragma once

#include <chrono>
#include <string>

namespace velt {

class UserInterface;

class StoreLock {
 public:
  StoreLock() = default;
  ~StoreLock() { Release(); }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  StoreLock(StoreLock&& other) noexcept : key_(std::move(other.key_)) { other.key_.clear(); }
  StoreLock& operator=(StoreLock&& other) noexcept;

  // Takes the lock of the store at storePath, waiting up to WaitLimit(). False, with the message shown,
  // when another process holds it that long ("... is busy ...") or the lock file cannot be made. In a
  // folder where nothing can be created (read-only media, no permission) it succeeds without holding
  // anything: no process can replace the store there, and a look needs no lock.
  bool Take(const std::string& storePath, UserInterface& ui);
  bool Held() const { return !key_.empty(); }
  void Release();

  static std::string LockPath(const std::string& storePath);
  static std::chrono::milliseconds WaitLimit();
  // Tests shorten the wait.
  static void SetWaitLimit(std::chrono::milliseconds limit);

 private:
  std::string key_;  // the lock file's path while held
};

}  // namespace velt
