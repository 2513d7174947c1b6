/*
 * Exercises ReplaceFile, whose steps the tests name Create, Write, Sync, Rename and SyncFolder,
 * and SetDamagedAside. A process-wide fault hook, set with SetAtomicFaultForTesting and called
 * with each AtomicStep, lets a test fail one step with a chosen errno or kill the process there.
 * Each test works in its own ScratchDir. It checks the store's bytes, the folder's listing and the
 * messages a ScriptedUserInterface collected, so a left-over temporary file or a half-written
 * store shows up.
 */
#include "core/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "core/texts.h"
#include "testsupport/fault_injection.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"

namespace velt {
namespace {

using testing::ReadBytes;
using testing::ScratchDir;
using testing::ScriptedUserInterface;

// The content depends on the seed and on the position, so two contents of the same length but
// different seeds differ.
std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i)
    bytes[i] = static_cast<std::uint8_t>(seed + i * 13 + i / 97);
  return bytes;
}

// Sorted names in the folder. A test expecting only "store" fails if a temporary file was left
// beside it.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The step a test makes fail, and how.
AtomicStep gStep;
int gError;
int FailAtStep(AtomicStep step) {
  return step == gStep ? gError : 0;
}
// SIGKILL cannot be caught, so the process ends at that step with nothing run after it.
void KillAtStep(AtomicStep step) {
  if (step == gStep) ::raise(SIGKILL);
}
// Returns 0, so every step before the chosen one runs normally.
int KillAtStepFault(AtomicStep step) {
  KillAtStep(step);
  return 0;
}

// Installs a hook for one block and removes it when the block ends, so later ReplaceFile calls run
// without faults.
class FaultScope {
 public:
  explicit FaultScope(AtomicFault fault) { SetAtomicFaultForTesting(fault); }
  ~FaultScope() { SetAtomicFaultForTesting(nullptr); }
};

TEST(AtomicFile, ReplacesTheContentAndLeavesNothingElseBehind) {
  ScratchDir dir;
  const std::string path = dir.File("store");
  ScriptedUserInterface ui;
  // The second content is shorter, so a store written in place without truncation would keep the
  // old tail.
  ASSERT_TRUE(ReplaceFile(path, Bytes(5000, 1), ui));
  ASSERT_TRUE(ReplaceFile(path, Bytes(300, 2), ui));
  EXPECT_EQ(ReadBytes(path), Bytes(300, 2));
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"store"});
  EXPECT_TRUE(ui.errors.empty());
}

TEST(AtomicFile, AFailureAtEachStepLeavesTheOldContentAndNoNewFile) {
  struct Case {
    AtomicStep step;
    int error;
    std::string message;  // after the path
  };
  // ENOSPC and EDQUOT both read as a full disk, and other errno values show their system text.
  const std::vector<Case> cases = {
      {AtomicStep::Create, EACCES, "Cannot write {} (Permission denied); it was not changed."},
      {AtomicStep::Write, ENOSPC, "Disk full. {} was not changed."},
      {AtomicStep::Write, EIO, "Cannot write {} (Input/output error); it was not changed."},
      {AtomicStep::Sync, EDQUOT, "Disk full. {} was not changed."},
      {AtomicStep::Rename, EXDEV, "Cannot write {} (Invalid cross-device link); it was not changed."},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string path = dir.File("store");
    ScriptedUserInterface ui;
    // Each case starts from a fresh folder holding a good 100-byte store.
    ASSERT_TRUE(ReplaceFile(path, Bytes(100, 1), ui));
    gStep = c.step;
    gError = c.error;
    {
      FaultScope faults(FailAtStep);
      EXPECT_FALSE(ReplaceFile(path, Bytes(200, 2), ui));
    }
    EXPECT_EQ(ReadBytes(path), Bytes(100, 1)) << c.message;
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"store"}) << c.message;
    std::string expected = c.message;
    expected.replace(expected.find("{}"), 2, path);
    EXPECT_EQ(ui.errors, std::vector<std::string>{expected});
  }
}

// The new content is already in place when SyncFolder runs, as the kill test shows. Its failure is
// reported as a warning, and ReplaceFile still returns true.
TEST(AtomicFile, AFolderThatCannotBeFlushedKeepsTheNewContentWithAWarning) {
  ScratchDir dir;
  const std::string path = dir.File("store");
  ScriptedUserInterface ui;
  gStep = AtomicStep::SyncFolder;
  gError = EIO;
  {
    FaultScope faults(FailAtStep);
    EXPECT_TRUE(ReplaceFile(path, Bytes(10, 3), ui));
  }
  EXPECT_EQ(ReadBytes(path), Bytes(10, 3));
  ASSERT_EQ(ui.warnings.size(), 1u);
  EXPECT_NE(ui.warnings[0].find("could not be flushed"), std::string::npos);
}

TEST(AtomicFile, ARealShortWriteOnAFullDiskLeavesTheOldContent) {
  ScratchDir dir;
  const std::string path = dir.File("store");
  ScriptedUserInterface ui;
  ASSERT_TRUE(ReplaceFile(path, Bytes(3000, 1), ui));
  bool replaced;
  {
    // The new content stops short at 4000 bytes, the next write fails with EFBIG.
    testing::FileSizeLimit limit(4000);
    replaced = ReplaceFile(path, Bytes(70000, 2), ui);
  }
  EXPECT_FALSE(replaced);
  EXPECT_EQ(ReadBytes(path), Bytes(3000, 1));
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"store"});
  // The EFBIG from the size limit is reported with the disk-full text.
  EXPECT_EQ(ui.errors,
            std::vector<std::string>{std::string(text::kDiskFull) + " " + path + " was not changed."});
}

// Each step is tried in a forked child that the hook kills with SIGKILL. Only a kill at
// SyncFolder, after the rename, leaves the new 8192 bytes; at every earlier step the old 4096
// bytes are whole.
TEST(AtomicFile, AProcessKilledAtAnyStepLeavesTheOldOrTheNewContentWhole) {
  const std::vector<std::pair<AtomicStep, bool>> steps = {{AtomicStep::Create, false},
                                                          {AtomicStep::Write, false},
                                                          {AtomicStep::Sync, false},
                                                          {AtomicStep::Rename, false},
                                                          {AtomicStep::SyncFolder, true}};
  for (const auto& [step, replaced] : steps) {
    ScratchDir dir;
    const std::string path = dir.File("store");
    ScriptedUserInterface ui;
    ASSERT_TRUE(ReplaceFile(path, Bytes(4096, 1), ui));
    gStep = step;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit is reached only if the hook never fired, and the parent's SIGKILL check turns that
    // into a failure. It also skips the exit handlers the child shares with the test runner.
    if (child == 0) {
      SetAtomicFaultForTesting(KillAtStepFault);
      SilentUserInterface silent;
      ReplaceFile(path, Bytes(8192, 2), silent);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << static_cast<int>(step);
    EXPECT_EQ(ReadBytes(path), replaced ? Bytes(8192, 2) : Bytes(4096, 1)) << static_cast<int>(step);
  }
}

TEST(AtomicFile, KeepsTheStoresPermissions) {
  ScratchDir dir;
  const std::string path = dir.File("store");
  ScriptedUserInterface ui;
  ASSERT_TRUE(ReplaceFile(path, Bytes(10, 1), ui));
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(ReplaceFile(path, Bytes(10, 2), ui));
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Masking with 07777 drops the file-type bits and leaves only the permission bits the
  // replacement must keep.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// The link at the store's path is itself replaced by a regular file, so the file it pointed at
// keeps its old ten bytes.
TEST(AtomicFile, AStoreThatIsALinkIsReplacedNotWrittenThrough) {
  ScratchDir dir;
  const std::string target = dir.File("elsewhere");
  testing::WriteBytes(target, Bytes(10, 1));
  const std::string path = dir.File("store");
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  ScriptedUserInterface ui;
  ASSERT_TRUE(ReplaceFile(path, Bytes(20, 2), ui));
  EXPECT_EQ(ReadBytes(target), Bytes(10, 1));
  EXPECT_EQ(ReadBytes(path), Bytes(20, 2));
}

TEST(AtomicFile, ADamagedStoreIsSetAsideUnderNamesNotYetTaken) {
  ScratchDir dir;
  const std::string path = dir.File("vazivur.eql");
  ScriptedUserInterface ui;
  testing::WriteBytes(path, Bytes(7, 1));
  const std::string first = SetDamagedAside(path, ui);
  testing::WriteBytes(path, Bytes(9, 2));
  const std::string second = SetDamagedAside(path, ui);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  EXPECT_EQ(first.rfind(path + ".damaged-", 0), 0u) << first;
  // The name is the store's path plus ".damaged-" and a suffix of fixed length. When that name is
  // taken, "-2" is appended.
  EXPECT_EQ(first.size(), path.size() + std::string(".damaged-20261213-0812").size()) << first;
  EXPECT_EQ(second, first + "-2");
  EXPECT_EQ(ReadBytes(first), Bytes(7, 1));
  EXPECT_EQ(ReadBytes(second), Bytes(9, 2));
  EXPECT_FALSE(testing::FileExists(path));
  EXPECT_TRUE(ui.errors.empty());
  // Nothing there: nothing moved, and the caller hears why.
  EXPECT_EQ(SetDamagedAside(path, ui), "");
  EXPECT_EQ(ui.errors.size(), 1u);
}

}  // namespace
}  // namespace velt
