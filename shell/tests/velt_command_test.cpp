// The velt program end to end: run it as a user would and check output and exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "testsupport/files.h"
#include "testsupport/programs.h"
#include "testsupport/signals.h"

namespace velt {
namespace {

using Outcome = testing::ProgramOutcome;

// Runs the built program with the arguments as one string; the returned outcome's status and out
// are what the tests check.
Outcome Velt(const std::string& arguments) {
  return testing::RunProgram(VELT_EXECUTABLE, arguments);
}

// Help and version exit with 0, and a word that is no command exits with 2, the wrong-command-line
// status in the help's footer.
TEST(VeltCommand, HelpAndVersion) {
  const Outcome help = Velt("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("info"), std::string::npos);
  EXPECT_NE(help.out.find("Exit status"), std::string::npos);
  const Outcome version = Velt("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_NE(version.out.find("velt "), std::string::npos);
  EXPECT_EQ(Velt("no-such-command").status, 2);
}

TEST(VeltCommand, InfoDescribesAFileAndFailsWithTheLayersMessage) {
  testing::ScratchDir dir;
  const std::string path = dir.File("take.wav");
  // Worked number: 44100 * 75 + 22050 = 3329550 frames, which at 44100 Hz is 75.5 seconds, hence
  // 01:15.500 in the text and "frames":3329550 in the JSON.
  testing::WriteCanonicalWave(path, 2, 44100, 16, testing::Sine(44100 * 75 + 22050, 2, 440, 44100, 1000));
  const Outcome info = Velt("info " + path);
  EXPECT_EQ(info.status, 0) << info.out;
  EXPECT_NE(info.out.find("44100 Hz"), std::string::npos);
  EXPECT_NE(info.out.find("01:15.500"), std::string::npos);
  EXPECT_NE(info.out.find("2 (stereo)"), std::string::npos);

  const Outcome json = Velt("info --json " + path);
  EXPECT_EQ(json.status, 0);
  EXPECT_NE(json.out.find("\"frames\":3329550"), std::string::npos) << json.out;

  const Outcome missing = Velt("info " + dir.File("gone.wav"));
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("Couldn't open a file " + dir.File("gone.wav") + "."), std::string::npos);

  // A file that opens like a wave file but ends before its header is complete, so opening succeeds
  // and reading the header fails.
  testing::WriteBytes(dir.File("bad.wav"), {'R', 'I', 'F', 'F', 1, 0, 0, 0, 'W', 'A', 'V', 'E'});
  const Outcome bad = Velt("info " + dir.File("bad.wav"));
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("Couldn't read the header of the file"), std::string::npos);
}

// A full standard output loses the results, so the command fails and says so on stderr; a full stderr
// loses only messages, so the run goes on to its end and its result is whole.
TEST(VeltCommand, FullOutputStreams) {
  testing::ScratchDir dir;
  const std::string source = dir.File("take.wav");
  testing::WriteCanonicalWave(source, 1, 44100, 16, testing::Sine(44100, 1, 440, 44100, 1000));
  // Runs through std::system so that the shell does the redirections; stdin comes from /dev/null,
  // and -1 stands for a process that did not exit normally (for example one ended by a signal).
  const auto run = [&](const std::string& redirections) {
    const std::string command = std::string(VELT_EXECUTABLE) + " " + redirections + " </dev/null";
    const int waited = std::system(command.c_str());
    return WIFEXITED(waited) ? WEXITSTATUS(waited) : -1;
  };
  // Reads the whole file as text; a file that cannot be opened gives an empty string.
  const auto text = [](const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  };

  const std::string errors = dir.File("errors.txt");
  // Every write to /dev/full fails with ENOSPC, so both a command that prints results and --help
  // must exit with 1 and say why on stderr.
  for (const std::string& words : {"info " + source, std::string("--help")}) {
    SCOPED_TRACE(words);
    EXPECT_EQ(run(words + " >/dev/full 2>" + errors), 1);
    EXPECT_NE(text(errors).find("velt: couldn't write to standard output"), std::string::npos)
        << text(errors);
  }

  const std::string result = dir.File("out.wav");
  // With only stderr full, declick still exits 0 and info can read its result; a missing source
  // still exits 1, so a full stderr does not hide a failure.
  EXPECT_EQ(run("declick " + source + " " + result + " -y >/dev/null 2>/dev/full"), 0);
  EXPECT_EQ(run("info " + result + " >/dev/null 2>/dev/full"), 0);
  EXPECT_EQ(run("declick " + dir.File("gone.wav") + " " + dir.File("o2.wav") + " -y >/dev/null 2>/dev/full"),
            1);
}

}  // namespace
}  // namespace velt
