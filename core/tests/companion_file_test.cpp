#include "core/companion_file.h"

#include <gtest/gtest.h>

#include "testsupport/files.h"

namespace velt {
namespace {

TEST(CompanionFile, FindsAnExistingCompanionWhateverItsCaseAndNamesNewOnesLikeTheSoundfile) {
  testing::ScratchDir dir;
  // New companions take the case of the soundfile's extension.
  EXPECT_EQ(CompanionFile(dir.File("ZUDOR.WAV"), "DET"), dir.File("ZUDOR.DET"));
  EXPECT_EQ(CompanionFile(dir.File("take.wav"), "DET"), dir.File("take.det"));
  EXPECT_EQ(CompanionFile(dir.File("noext"), "INF"), dir.File("noext.INF"));

  // Existing ones are found without regard to case, but only for the same stem.
  testing::WriteBytes(dir.File("take.DET"), {});
  testing::WriteBytes(dir.File("TAKE.inf"), {});
  EXPECT_EQ(CompanionFile(dir.File("take.wav"), "det"), dir.File("take.DET"));
  EXPECT_EQ(CompanionFile(dir.File("take.wav"), "INF"), dir.File("take.inf")) << "TAKE.inf is another stem";
  EXPECT_EQ(CompanionFile(dir.File("TAKE.WAV"), "INF"), dir.File("TAKE.inf"));

  EXPECT_EQ(Extension("/a.b/c"), "");
  EXPECT_EQ(Extension("/a/b.c.WAV"), "WAV");
  EXPECT_EQ(WithoutExtension("/a/b.c.WAV"), "/a/b.c");
}

}  // namespace
}  // namespace velt
