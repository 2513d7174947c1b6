// velt noiseprint end to end: the built program, a scratch data folder, real soundfiles.
#include <gtest/gtest.h>

#include <string>

#include "testsupport/files.h"
#include "testsupport/programs.h"
#include "testsupport/signals.h"

namespace velt {
namespace {

using Outcome = testing::ProgramOutcome;

// Each test gets its own scratch folder: Velt runs the built program with VELT_DATA_DIR set to
// that folder's "data", so library files from one test never meet another's, and Noise writes
// three seconds of 16-bit mono noise at the given rate.
class NoisePrintCommand : public ::testing::Test {
 protected:
  // The data folder is in the scratch folder.
  Outcome Velt(const std::string& arguments) {
    return testing::RunProgram(VELT_EXECUTABLE, arguments,
                               {.environment = "VELT_DATA_DIR=" + dir.File("data")});
  }
  std::string Noise(const std::string& name, int rate = 8000) {
    const std::string path = dir.File(name);
    testing::WriteCanonicalWave(path, 1, rate, 16, testing::Noise(3 * rate, 1, 2000));
    return path;
  }

  // Used by both helpers, so each file a test writes or reads stays inside this folder for the
  // test's lifetime.
  testing::ScratchDir dir;
};

TEST_F(NoisePrintCommand, TakesNamesListsSelectsAndRemoves) {
  const std::string take = Noise("take.wav");
  // A block end with a fraction reads as seconds: 1.5 × 8000 Hz gives 12000 samples, 0 .. 11999,
  // as the report line below expects.
  const Outcome taken = Velt("noiseprint take " + take + " --block 0:1.5 --name 'Tape hiss'");
  ASSERT_EQ(taken.status, 0) << taken.out;
  EXPECT_TRUE(Has(taken, "Tape hiss")) << taken.out;
  EXPECT_TRUE(Has(taken, "8000 Hz, 16 bits/sample, mono"));
  EXPECT_TRUE(Has(taken, "block       0 .. 11999 (12000 samples, 1.500)"));
  EXPECT_TRUE(testing::FileExists(dir.File("data/vazivur.npl")));
  EXPECT_TRUE(testing::FileExists(dir.File("data/1.nps")));
  EXPECT_EQ(testing::FileSize(dir.File("data/vazivur.npl")), 2 + 1498 + 4);

  // A second one, taken in another run, not named: it is current but not in the library.
  ASSERT_EQ(Velt("noiseprint take " + take + " --block 4000:6048").status, 0);
  Outcome list = Velt("noiseprint list");
  ASSERT_EQ(list.status, 0) << list.out;
  EXPECT_TRUE(Has(list, "  Tape hiss")) << list.out;
  EXPECT_TRUE(Has(list, "Current: Anonymous (not in the library)"));
  const Outcome current = Velt("noiseprint show");
  EXPECT_EQ(current.status, 0);
  EXPECT_TRUE(Has(current, "Anonymous"));
  EXPECT_TRUE(Has(current, "audition    none")) << "2048 samples are less than half a second";

  ASSERT_EQ(Velt("noiseprint select 'TAPE HISS'").status, 0) << "names are found regardless of case";
  list = Velt("noiseprint list --json");
  // Selecting by name makes the library entry current again, and the JSON listing marks it so.
  EXPECT_TRUE(Has(list, "\"name\":\"Tape hiss\",\"index\":0,\"current\":true")) << list.out;

  const Outcome renamed = Velt("noiseprint rename 'tape hiss' 'Reel 3'");
  ASSERT_EQ(renamed.status, 0) << renamed.out;
  const Outcome shown = Velt("noiseprint show --json");
  EXPECT_TRUE(Has(shown, "\"name\":\"Reel 3\"")) << "the current NoisePrint follows its entry: " << shown.out;
  EXPECT_TRUE(Has(shown, "\"frame\":128,\"valid\":true"));

  ASSERT_EQ(Velt("noiseprint remove 'Reel 3'").status, 0);
  EXPECT_FALSE(testing::FileExists(dir.File("data/1.nps")));
  EXPECT_TRUE(Has(Velt("noiseprint list"), "The library is empty."));
  const Outcome none = Velt("noiseprint show");
  // Exit status 1 here comes from the system's own message, not from bad arguments.
  EXPECT_EQ(none.status, 1) << "removing the current entry, the last one, leaves no NoisePrint";
  EXPECT_TRUE(Has(none, "Noiseprint for DeNoise operation has not been selected."));
}

TEST_F(NoisePrintCommand, ReportsTheSystemsMessagesAndExitCodes) {
  const std::string take = Noise("take.wav");
  // The end is exclusive: 2147 − 100 = 2047 samples, one short of the 2048 minimum, while
  // 4000:6048 above was accepted.
  Outcome small = Velt("noiseprint take " + take + " --block 100:2147");
  EXPECT_EQ(small.status, 1);
  EXPECT_TRUE(Has(small, "The selected block is too small - it should contain at least 2048 samples."))
      << small.out;

  const std::string silence = dir.File("silence.wav");
  testing::WriteCanonicalWave(silence, 1, 8000, 16, std::vector<std::int16_t>(8000, 0));
  // The block covers the whole silent file and meets the size minimum, so the refusal is about its
  // content.
  Outcome silent = Velt("noiseprint take " + silence + " --block 0:8000");
  EXPECT_EQ(silent.status, 1);
  EXPECT_TRUE(Has(silent, "The block you selected is not appropriate")) << silent.out;

  ASSERT_EQ(Velt("noiseprint take " + take + " --block 0:3000 --name Hum").status, 0);
  // Names collide regardless of case, so HUM clashes with Hum.
  const Outcome duplicate = Velt("noiseprint take " + take + " --block 3000:6000 --name HUM");
  EXPECT_EQ(duplicate.status, 1);
  EXPECT_TRUE(Has(duplicate, "The NoisePrint with this name already exists."));
  // Anonymous is the name shown for an unnamed current print, so no entry may take it.
  EXPECT_TRUE(Has(Velt("noiseprint rename Hum Anonymous"), "Invalid name."));
  const Outcome missing = Velt("noiseprint select Rumble");
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(Has(missing, "There is no noiseprint named \"Rumble\" in the library."));

  // Exit status 2 marks unusable arguments: an end before the start, a missing --block, a missing
  // subcommand.
  EXPECT_EQ(Velt("noiseprint take " + take + " --block 5000:4000").status, 2);
  EXPECT_EQ(Velt("noiseprint take " + take).status, 2) << "--block is required";
  EXPECT_EQ(Velt("noiseprint").status, 2);
  const Outcome help = Velt("noiseprint take --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(Has(help, "Example: velt noiseprint take"));
  EXPECT_TRUE(Has(help, "2048 samples"));

  // A damaged library is reported and left alone by a look; a change keeps it aside, under the name
  // it gives, and starts a new library.
  const std::vector<std::uint8_t> damagedBytes{5, 0, 1, 2, 3};
  // Five bytes stand in the place of the library.
  testing::WriteBytes(dir.File("data/vazivur.npl"), damagedBytes);
  const Outcome damaged = Velt("noiseprint list");
  EXPECT_EQ(damaged.status, 1);
  EXPECT_TRUE(Has(damaged, "is damaged (it is truncated) and was not read."));
  // A listing only reads the library, so the damaged bytes stay exactly as written.
  EXPECT_EQ(testing::ReadBytes(dir.File("data/vazivur.npl")), damagedBytes);
  const Outcome other = Velt("noiseprint take " + take + " --block 0:3000 --name Other");
  EXPECT_EQ(other.status, 0) << other.out;
  const std::string kept = "The damaged library was kept as ";
  const std::size_t at = other.out.find(kept);
  ASSERT_NE(at, std::string::npos) << other.out;
  // The kept path runs from the end of the message up to the next ';'.
  const std::string aside = other.out.substr(at + kept.size(), other.out.find(';', at) - at - kept.size());
  EXPECT_EQ(testing::ReadBytes(aside), damagedBytes);
  // The take after the damaged library started a fresh one, which now lists the new entry.
  EXPECT_TRUE(Has(Velt("noiseprint list"), " Other "));
}

}  // namespace
}  // namespace velt
