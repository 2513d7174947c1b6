// The velt program end to end: run it as a user would and check output and exit status.
#include <gtest/gtest.h>

#include <string>

#include "testsupport/files.h"
#include "testsupport/programs.h"
#include "testsupport/signals.h"

namespace velt {
namespace {

using Outcome = testing::ProgramOutcome;

Outcome Velt(const std::string& arguments) {
  return testing::RunProgram(VELT_EXECUTABLE, arguments);
}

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

  testing::WriteBytes(dir.File("bad.wav"), {'R', 'I', 'F', 'F', 1, 0, 0, 0, 'W', 'A', 'V', 'E'});
  const Outcome bad = Velt("info " + dir.File("bad.wav"));
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("Couldn't read the header of the file"), std::string::npos);
}

}  // namespace
}  // namespace velt
