/*
 * Checks StoreLock, an exclusive flock on the file at StoreLock::LockPath(store), against forked
 * processes that open that file themselves and flock it, as another program would. Holder keeps
 * the lock until it is released or for a set time. OtherProcessCanLock probes for the lock without
 * waiting. WaitLimitScope shortens the process-wide wait limit of Take for one test and restores
 * it afterwards.
 */
#include "core/store_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "core/atomic_file.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"

namespace velt {
namespace {

using namespace std::chrono_literals;
using testing::ScratchDir;
using testing::ScriptedUserInterface;

class WaitLimitScope {
 public:
  // Saves the limit in force first, so the destructor puts it back and a shortened limit never
  // reaches later tests.
  explicit WaitLimitScope(std::chrono::milliseconds limit) : old_(StoreLock::WaitLimit()) {
    StoreLock::SetWaitLimit(limit);
  }
  ~WaitLimitScope() { StoreLock::SetWaitLimit(old_); }

 private:
  std::chrono::milliseconds old_;
};

// A child process that holds the store's lock (as any other program would, with its own open file)
// until it is told to let go, or for a while.
class Holder {
 public:
  // The child writes one byte on ready only once its flock is granted, and the constructor blocks
  // until it reads that byte, so any Take after construction meets a held lock. With hold zero the
  // child then blocks on release_ until every write end is closed; otherwise it sleeps for hold.
  Holder(const std::string& store, std::chrono::milliseconds hold = 0ms) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(release_) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(release_[1]);  // else the read below never sees the end
      ::close(ready[0]);
      // A separate open gives the child its own open file description, so its flock conflicts with
      // this process's locks and is dropped by the kernel when the child ends.
      const int fd = ::open(StoreLock::LockPath(store).c_str(), O_RDWR | O_CREAT, 0666);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
      char c = 1;
      if (::write(ready[1], &c, 1) != 1) ::_exit(1);
      if (hold > 0ms) {
        ::usleep(static_cast<useconds_t>(hold.count() * 1000));
      } else if (::read(release_[0], &c, 1) < 0) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release_[0]);
    char c;
    // Reads end of file instead if the child failed and exited, since the parent closed its own
    // write end above.
    if (::read(ready[0], &c, 1) != 1) throw std::runtime_error("holder did not start");
    ::close(ready[0]);
  }
  ~Holder() { Wait(); }
  void Release() {
    if (release_[1] >= 0) ::close(release_[1]);
    release_[1] = -1;
  }
  void Kill() { ::kill(pid_, SIGKILL); }
  // Release comes first, or a child blocked on its read would never end and waitpid would hang;
  // resetting pid_ makes a second call, as from the destructor, return 0 at once.
  int Wait() {
    Release();
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int release_[2] = {-1, -1};
};

// LOCK_NB fails at once rather than waiting, and the child's exit frees whatever it took, so a
// probe never leaves the store locked.
bool OtherProcessCanLock(const std::string& store) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(StoreLock::LockPath(store).c_str(), O_RDWR | O_CREAT, 0666);
    ::_exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(StoreLock, ASecondProcessWaitsBrieflyThenSaysTheStoreIsBusy) {
  ScratchDir dir;
  const std::string store = dir.File("vazivur.npl");
  ScriptedUserInterface ui;
  WaitLimitScope limit(300ms);
  Holder holder(store);
  StoreLock lock;
  const auto start = std::chrono::steady_clock::now();
  // The holder never lets go, so Take spends the whole 300 ms limit before failing.
  EXPECT_FALSE(lock.Take(store, ui));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_FALSE(lock.Held());
  EXPECT_EQ(ui.errors,
            std::vector<std::string>{store + " is busy: another process is changing it. Nothing was "
                                             "changed; try again when it has finished."});
  holder.Release();
  holder.Wait();
  EXPECT_TRUE(lock.Take(store, ui));
}

TEST(StoreLock, AWaitingProcessGetsTheLockOnceItIsGivenBack) {
  ScratchDir dir;
  const std::string store = dir.File("vazivur.eql");
  ScriptedUserInterface ui;
  WaitLimitScope limit(3000ms);
  // The holder lets go after 200 ms, inside the 3000 ms limit, so Take waits and then succeeds.
  Holder holder(store, 200ms);
  StoreLock lock;
  EXPECT_TRUE(lock.Take(store, ui));
  EXPECT_TRUE(ui.errors.empty());
}

TEST(StoreLock, AHolderKilledOutrightLeavesTheStoreFree) {
  ScratchDir dir;
  const std::string store = dir.File("list.orx");
  ScriptedUserInterface ui;
  WaitLimitScope limit(2000ms);
  Holder holder(store);
  // SIGKILL gives the child no chance to unlock; the kernel frees the flock at its death, so Take
  // succeeds well before its 2000 ms limit.
  holder.Kill();
  holder.Wait();
  StoreLock lock;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(lock.Take(store, ui));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
}

TEST(StoreLock, NestedTakesInOneProcessShareTheLockUntilTheLastGoes) {
  ScratchDir dir;
  const std::string store = dir.File("TAKE__.SFM");
  ScriptedUserInterface ui;
  WaitLimitScope limit(100ms);
  StoreLock outer;
  ASSERT_TRUE(outer.Take(store, ui));
  {
    StoreLock inner;
    // With 100 ms allowed, this must succeed without waiting on the outer lock held by this same
    // process.
    ASSERT_TRUE(inner.Take(store, ui)) << "a function that locks may call another that locks";
  }
  // Still held after the inner one went: another process (its own open of the lock file, as another
  // program's) cannot have it.
  EXPECT_FALSE(OtherProcessCanLock(store));
  StoreLock moved = std::move(outer);
  EXPECT_TRUE(moved.Held());
  EXPECT_FALSE(OtherProcessCanLock(store));
  moved.Release();
  EXPECT_TRUE(OtherProcessCanLock(store));
  EXPECT_TRUE(ui.errors.empty());
}

// Two processes, each 100 rounds of read, add one, write: with the lock no round is lost.
TEST(StoreLock, TwoProcessesHammeringOneStoreLoseNothing) {
  ScratchDir dir;
  const std::string store = dir.File("counter");
  constexpr int kRounds = 100;
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    const pid_t child = ::fork();
    if (child == 0) {
      SilentUserInterface silent;
      // A fresh lock per round, freed at the end of the round, lets the two children alternate;
      // exit codes 2 and 3 tell a failed Take from a failed write.
      for (int round = 0; round < kRounds; ++round) {
        StoreLock lock;
        if (!lock.Take(store, silent)) ::_exit(2);
        std::vector<std::uint8_t> bytes = testing::ReadBytes(store);
        std::uint32_t count = 0;
        for (std::size_t i = 0; i < bytes.size() && i < 4; ++i)
          count |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
        ++count;
        // Only the low 16 bits are kept, enough for the final count of 200.
        bytes = {static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8), 0, 0};
        if (!ReplaceFile(store, bytes, silent)) ::_exit(3);
      }
      ::_exit(0);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::vector<std::uint8_t> bytes = testing::ReadBytes(store);
  ASSERT_EQ(bytes.size(), 4u);
  EXPECT_EQ(bytes[0] | (bytes[1] << 8), 2 * kRounds);
}

}  // namespace
}  // namespace velt
