/*
 * Checks TemporaryFolder, which names and creates temporary files and folders inside one
 * directory, together with the file classes that open temporaries through it. Script and
 * SetNameSourceForTesting fix the unique part of each name, so a symlink can be planted at the
 * first name tried. NameIn builds the path expected for a given unique part. The cases cover the
 * name format, planted and exhausted names, unusable folders, deletion with the owning file, and
 * removal when an ending signal arrives.
 */
#include "core/temporary_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "core/buffered_file.h"
#include "core/detection_file.h"
#include "core/wave_file.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"

namespace velt {
namespace {

using testing::FileExists;
using testing::ScratchDir;
using testing::ScriptedUserInterface;

// Hands out the names of a script, then "fresh<n>".
std::function<std::string()> Script(std::vector<std::string> names) {
  // The position is shared through a pointer, so every copy of the returned function advances one
  // count. It counts every call, so Script({"planted"}) gives "planted", then "fresh1", then
  // "fresh2".
  auto next = std::make_shared<std::size_t>(0);
  return [names, next] {
    const std::size_t k = (*next)++;
    return k < names.size() ? names[k] : "fresh" + std::to_string(k);
  };
}

std::string NameIn(const TemporaryFolder& folder, const std::string& unique, const std::string& extension) {
  return folder.Path() + "/velt" + std::to_string(::getpid()) + "_" + unique + "." + extension;
}

mode_t Mode(const std::string& path) {
  struct stat st;
  // lstat reports a link itself, not its target. A missing path gives 0, and the mask keeps the
  // permission, setuid, setgid and sticky bits.
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(TemporaryFolder, NamesAreUnguessableAndNeverRepeat) {
  TemporaryFolder folder("/tmp");
  const std::string a = folder.NextName("wav");
  const std::string b = folder.NextName("wav");
  EXPECT_NE(a, b);
  const std::string prefix = "/tmp/velt" + std::to_string(::getpid()) + "_";
  ASSERT_EQ(a.rfind(prefix, 0), 0u) << a;
  // The 4 is the ".wav" suffix after the random part.
  EXPECT_EQ(a.size(), prefix.size() + 16 + 4) << "sixteen random hex digits: " << a;
  EXPECT_EQ(folder.Counter(), 2u);
}

// Every way a temporary is made passes over a planted dangling link at its name: nothing is created
// at the link's target, and the file made is private.
TEST(TemporaryFolder, APlantedLinkAtATemporaryNameIsNeverFollowed) {
  struct Maker {
    std::string what;
    std::string extension;
    std::function<std::string(TemporaryFolder&, UserInterface&)> make;  // the path made, "" for none
  };
  // Keeps each file object, and with it its open temporary, alive until the checks of its round
  // are done.
  std::vector<std::unique_ptr<BufferedFile>> open;
  const std::vector<Maker> makers = {
      {"BufferedFile", "tmp",
       [&](TemporaryFolder& f, UserInterface& ui) {
         open.push_back(std::make_unique<BufferedFile>(&ui));
         return open.back()->OpenTemporary(f) ? open.back()->GetPath() : std::string();
       }},
      {"WaveFile", "wav",
       [&](TemporaryFolder& f, UserInterface& ui) {
         open.push_back(std::make_unique<WaveFile>(&ui));
         return open.back()->OpenTemporary(f) ? open.back()->GetPath() : std::string();
       }},
      {"DetectionFile", "det",
       [&](TemporaryFolder& f, UserInterface& ui) {
         open.push_back(std::make_unique<DetectionFile>(&ui));
         return open.back()->OpenTemporary(f) ? open.back()->GetPath() : std::string();
       }},
      {"CreateFile", "wav", [](TemporaryFolder& f, UserInterface&) { return f.CreateFile("wav"); }},
      {"CreateFolder", "d", [](TemporaryFolder& f, UserInterface&) { return f.CreateFolder(); }},
  };
  for (const Maker& maker : makers) {
    ScratchDir dir;
    TemporaryFolder folder(dir.path());
    const std::string target = dir.File("victim");
    const std::string planted = NameIn(folder, "planted", maker.extension);
    // The target does not exist, so a maker that followed the link would create it.
    ASSERT_EQ(::symlink(target.c_str(), planted.c_str()), 0);
    folder.SetNameSourceForTesting(Script({"planted"}));
    ScriptedUserInterface ui;
    const std::string made = maker.make(folder, ui);
    // The planted name is skipped and the next scripted name, "fresh1", is taken.
    EXPECT_EQ(made, NameIn(folder, "fresh1", maker.extension)) << maker.what;
    EXPECT_FALSE(FileExists(target)) << maker.what << " followed the link";
    // Folders are made 0700 and files 0600, so only their owner can use them.
    EXPECT_EQ(Mode(made), maker.what == "CreateFolder" ? 0700u : 0600u) << maker.what;
    // Passing over a taken name is not reported to the user.
    EXPECT_TRUE(ui.errors.empty()) << maker.what;
    open.clear();
  }
}

TEST(TemporaryFolder, WhenEveryNameIsTakenNothingIsMadeAndTheUserHearsIt) {
  ScratchDir dir;
  TemporaryFolder folder(dir.path());
  const std::string target = dir.File("victim");
  ASSERT_EQ(::symlink(target.c_str(), NameIn(folder, "same", "wav").c_str()), 0);
  // Every name tried is the taken one, so each retry fails.
  folder.SetNameSourceForTesting([] { return std::string("same"); });
  ScriptedUserInterface ui;
  WaveFile file(&ui);
  EXPECT_FALSE(file.OpenTemporary(folder));
  // However many names were tried, the user gets one error.
  EXPECT_EQ(ui.errors.size(), 1u);
  EXPECT_FALSE(FileExists(target));
  EXPECT_EQ(folder.CreateFile("wav"), "");
}

TEST(TemporaryFolder, AFolderThatCannotBeWrittenIsReportedOnce) {
  TemporaryFolder folder("/nonexistent-folder");
  ScriptedUserInterface ui;
  BufferedFile file(&ui);
  EXPECT_FALSE(file.OpenTemporary(folder));
  EXPECT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(folder.Counter(), 1u) << "a missing folder is no taken name: no second try";
}

TEST(TemporaryFolder, AFolderThatCannotTakeTemporariesSaysWhy) {
  ScratchDir dir;
  testing::WriteBytes(dir.File("plain"), {1, 2, 3});
  const struct {
    std::string path;
    std::string problem;
  } cases[] = {
      {dir.path(), ""},
      {dir.File("gone"), "does not exist"},
      {"", "does not exist"},
      {dir.File("plain"), "is not a folder"},
      {dir.File("plain/below"), "cannot be reached (Not a directory)"},
  };
  // An empty problem means the folder can take temporaries. The empty path counts as missing, and
  // a path under a plain file carries the system's reason in parentheses.
  for (const auto& c : cases)
    EXPECT_EQ(TemporaryFolderProblem(c.path), c.problem) << c.path;
}

TEST(TemporaryFolder, TemporariesGoWithTheFileThatDeletesThem) {
  ScratchDir dir;
  TemporaryFolder folder(dir.path());
  ScriptedUserInterface ui;
  WaveFile file(&ui);
  ASSERT_TRUE(file.OpenTemporary(folder));
  const std::string path = file.GetPath();
  ASSERT_TRUE(file.CloseAndDelete());
  EXPECT_FALSE(FileExists(path));
}

// A child makes temporaries of every kind and is ended by the signal: they are gone, and the child
// ended by that signal as if nothing had caught it.
TEST(TemporaryFolder, EndingSignalsRemoveTheTemporaries) {
  // Each signal runs in its own child and scratch folder, since the child ends by that signal.
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    ScratchDir dir;
    const std::string list = dir.File("made");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TemporaryFolder folder(dir.path());
      SilentUserInterface silent;
      WaveFile wave(&silent);
      DetectionFile detection(&silent);
      const std::string inner = folder.CreateFolder();
      const std::string innerFile = inner + "/result.wav";
      testing::WriteBytes(innerFile, {1, 2, 3});
      // Registering the file written by hand adds it to what the signal removes; the folder
      // holding it is listed after it.
      RegisterTemporary(innerFile);
      if (!wave.OpenTemporary(folder) || !detection.OpenTemporary(folder)) ::_exit(1);
      const std::string made = folder.CreateFile("wav") + "\n" + wave.GetPath() + "\n" + detection.GetPath() +
                               "\n" + innerFile + "\n" + inner + "\n";
      // The paths are written before the signal, to a file that is not registered, so the parent
      // can still read them after the child is gone.
      testing::WriteBytes(list, std::vector<std::uint8_t>(made.begin(), made.end()));
      ::raise(signal);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The status is checked as well as the files, so a handler that removed the temporaries and
    // then called exit would fail here.
    ASSERT_TRUE(WIFSIGNALED(status)) << signal;
    EXPECT_EQ(WTERMSIG(status), signal);
    const std::vector<std::uint8_t> bytes = testing::ReadBytes(list);
    std::string made(bytes.begin(), bytes.end());
    int count = 0;
    // Counts only lines ended by a newline; each of the five paths has one.
    for (std::size_t at = 0, end; (end = made.find('\n', at)) != std::string::npos; at = end + 1, ++count) {
      const std::string path = made.substr(at, end - at);
      EXPECT_FALSE(FileExists(path)) << path << " outlived signal " << signal;
    }
    EXPECT_EQ(count, 5);
  }
}

}  // namespace
}  // namespace velt
