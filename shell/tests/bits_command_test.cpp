// velt bits end to end: the built program on real detection files.
#include <gtest/gtest.h>

#include <string>

#include "core/detection_file.h"
#include "testsupport/files.h"
#include "testsupport/programs.h"
#include "testsupport/signals.h"

namespace velt {
namespace {

using Bytes = std::vector<std::uint8_t>;

using Outcome = testing::ProgramOutcome;

// Runs the built program at VELT_EXECUTABLE with one argument string; each test checks the
// returned exit status and the captured text in out.
Outcome Velt(const std::string& arguments) {
  return testing::RunProgram(VELT_EXECUTABLE, arguments);
}

// Reads a whole detection file, one byte per sample. A negative length is clamped to zero so the
// vector size cannot wrap. The checks are EXPECT rather than ASSERT, so a failed open or short
// read still returns a vector and the caller's comparison shows the mismatch.
Bytes Contents(const std::string& path) {
  DetectionFile file;
  EXPECT_TRUE(file.Open(path, kOpenRead));
  Bytes out(static_cast<std::size_t>(std::max<std::int64_t>(file.GetLength(), 0)));
  EXPECT_EQ(file.Read(out.data(), static_cast<std::int64_t>(out.size())),
            static_cast<std::int64_t>(out.size()));
  return out;
}

// Each test gets a fresh scratch directory holding TAKE.WAV: one second of silent mono 16-bit
// sound at 44100 Hz, so 44100 samples. det_ is TAKE.DET beside it, the file that bits create
// writes when no destination is named.
class BitsCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    wav_ = dir_.File("TAKE.WAV");
    det_ = dir_.File("TAKE.DET");
    testing::WriteCanonicalWave(wav_, 1, 44100, 16, std::vector<std::int16_t>(44100, 0));
  }
  testing::ScratchDir dir_;
  std::string wav_;
  std::string det_;
};

// A second create without --force is refused with status 1 and leaves the file. With --force and
// an explicit destination, a second file of the same length is made.
TEST_F(BitsCommand, CreateMakesAnEmptyFileOfTheSoundfilesLengthBesideIt) {
  const Outcome created = Velt("bits create " + wav_);
  ASSERT_EQ(created.status, 0) << created.out;
  EXPECT_EQ(Contents(det_), Bytes(44100, 0));
  const Outcome again = Velt("bits create " + wav_);
  EXPECT_EQ(again.status, 1);
  EXPECT_TRUE(Has(again, "exists already")) << again.out;
  EXPECT_EQ(Velt("bits create --force " + wav_ + " " + dir_.File("other.det")).status, 0);
  EXPECT_EQ(Contents(dir_.File("other.det")).size(), 44100u);

  const Outcome check = Velt("bits check " + det_);
  EXPECT_EQ(check.status, 0);
  // 44100 samples fit in one block, so check reports 1 blocks.
  EXPECT_TRUE(Has(check, ": intact, no faults found. 44100 samples, 1 blocks")) << check.out;
  const Outcome show = Velt("bits show " + det_);
  EXPECT_EQ(show.status, 0);
  EXPECT_TRUE(Has(show, "no marks")) << show.out;
}

// Ranges written a:b are samples with the end excluded, so 150:160 covers 150 to 159. Numbers
// given to --bits are bit positions: 2,4 is the mask 0x14, and 4 is 0x10.
TEST_F(BitsCommand, SetClearAndToggleEditRangesThatShowListsAsStretches) {
  ASSERT_EQ(Velt("bits create " + wav_).status, 0);
  EXPECT_EQ(Velt("bits set " + det_ + " --bits manual-left --range 100:200").status, 0);
  const Outcome set = Velt("bits set " + det_ + " --mask 0x02 --range 150:160");
  EXPECT_EQ(set.status, 0);
  EXPECT_TRUE(Has(set, "Set 0x02 (alarm-left) on samples 150 to 159.")) << set.out;
  EXPECT_EQ(Velt("bits toggle " + det_ + " --bits 2,4 --range 190:210").status, 0);
  // Clearing bit 4 over the whole file takes 0x10 off every sample; it undoes the toggle's 0x10 at
  // 190 to 209.
  EXPECT_EQ(Velt("bits clear " + det_ + " --bits 4 --range 0:44100").status, 0);
  // Times need the soundfile; 0.5 s is sample 22050.
  const Outcome timed =
      Velt("bits set " + det_ + " --wav " + wav_ + " --bits speech-right --range 0.5..0.5001");
  EXPECT_EQ(timed.status, 0) << timed.out;
  EXPECT_TRUE(Has(timed, "22050 (0.500)")) << timed.out;

  // The model replays the edits. After the toggle, 190 to 199 hold 0x04^0x14 = 0x10 and 200 to 209
  // hold 0x14. The clear turns these into 0 and 0x04. The time range marks four samples from 22050
  // with 0x80.
  Bytes model(44100, 0);
  for (int i = 100; i < 200; ++i)
    model[i] = 0x04;
  for (int i = 150; i < 160; ++i)
    model[i] |= 0x02;
  for (int i = 190; i < 210; ++i)
    model[i] ^= 0x14;
  for (auto& b : model)
    b &= static_cast<std::uint8_t>(~0x10);
  for (int i = 22050; i < 22054; ++i)
    model[i] = 0x80;
  EXPECT_EQ(Contents(det_), model);

  // Show lists runs of equal value as start, length, value and names. 190 to 199 went back to 0
  // and are not listed, which splits the manual-left stretch into 160+30 and 200+10.
  const Outcome show = Velt("bits show " + det_ + " --range 0:1000");
  EXPECT_EQ(show.status, 0);
  EXPECT_TRUE(Has(show, " 100         50  0x04  manual-left\n")) << show.out;
  EXPECT_TRUE(Has(show, " 150         10  0x06  alarm-left manual-left\n")) << show.out;
  EXPECT_TRUE(Has(show, " 160         30  0x04  manual-left\n")) << show.out;
  EXPECT_TRUE(Has(show, " 200         10  0x04  manual-left\n")) << show.out;
  // A time range also selects by seconds; 0.4 to 0.6 s is 17640 to 26460 samples and holds only
  // the 0x80 run at 22050.
  const Outcome json = Velt("bits show --json " + det_ + " --wav " + wav_ + " --range 0.4..0.6");
  EXPECT_EQ(json.status, 0);
  EXPECT_TRUE(Has(json, R"({"start":22050,"length":4,"value":128,"time":"0.500","bits":["speech-right"]})"))
      << json.out;
  EXPECT_EQ(Velt("bits check " + det_).status, 0);
}

// Mistakes on the command line end with status 2. Each case carries one DET placeholder, replaced
// by the first find, and expects the words naming its mistake. 0x100 does not fit in a byte. Bit 9
// lies outside 0 to 7. A times range needs --wav.
TEST_F(BitsCommand, BadMasksRangesAndTimesAreUsageErrors) {
  ASSERT_EQ(Velt("bits create " + wav_).status, 0);
  struct Case {
    const char* arguments;
    const char* says;
  };
  const Case cases[] = {
      {"set DET --range 1:2", "--mask or --bits"},
      {"set DET --mask 0x100 --range 1:2", "not a bit mask"},
      {"set DET --bits 9 --range 1:2", "not a bit"},
      {"set DET --mask 1 --bits 2 --range 1:2", "excludes"},
      {"set DET --mask 1 --range 5:2", "after its start"},
      {"set DET --mask 1 --range 0:01..0:02", "needs the soundfile's sampling rate"},
      {"find DET --from 0 --count 0", "--count"},
  };
  for (const Case& c : cases) {
    std::string arguments = c.arguments;
    arguments.replace(arguments.find("DET"), 3, det_);
    const Outcome outcome = Velt("bits " + arguments);
    EXPECT_EQ(outcome.status, 2) << c.arguments << "\n" << outcome.out;
    EXPECT_TRUE(Has(outcome, c.says)) << c.arguments << "\n" << outcome.out;
  }
  // A zero mask passes parsing but is refused at run time with status 1, and no byte changes. A
  // missing detection file is also status 1 and is not created.
  const Outcome empty = Velt("bits set " + det_ + " --mask 0 --range 1:2");
  EXPECT_EQ(empty.status, 1);
  EXPECT_TRUE(Has(empty, "Select active bits.")) << empty.out;
  EXPECT_EQ(Contents(det_), Bytes(44100, 0));
  const Outcome missing = Velt("bits set " + dir_.File("gone.det") + " --mask 1 --range 1:2");
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(Has(missing, "Couldn't open a file " + dir_.File("gone.det") + ".")) << missing.out;
  EXPECT_FALSE(testing::FileExists(dir_.File("gone.det")));
}

// alarm-left marks 100 to 119, twenty samples; alarm-right marks 500 to 506, seven samples. Find
// reports the position of the first stretch of --count marked samples in the chosen direction.
TEST_F(BitsCommand, FindReportsTheStretchOrTheSystemsMessage) {
  ASSERT_EQ(Velt("bits create " + wav_).status, 0);
  ASSERT_EQ(Velt("bits set " + det_ + " --bits alarm-left --range 100:120").status, 0);
  ASSERT_EQ(Velt("bits set " + det_ + " --bits alarm-right --range 500:507").status, 0);
  struct Case {
    const char* arguments;
    int status;
    const char* says;
  };
  // From 105, inside the first run, the answer is 500. Backward from 1000 the answer is 504, the
  // first of the last three marked samples 504 to 506. 21 is longer than either run. 44099 is the
  // last sample. bit5 is set nowhere.
  const Case cases[] = {
      {"--from 105 --count 5", 0, "500\n"},
      {"--from 0 --count 5", 0, "100\n"},
      {"--from 0 --count 5 --bits alarm-right", 0, "500\n"},
      {"--from 0 --count 5 --visible alarm-right", 0, "500\n"},
      {"--from 1000 --count 3 --backward", 0, "504\n"},
      {"--from 0 --count 21", 1, "Couldn't find selected number of bits in this direction."},
      {"--from 44099", 1, "End of the file."},
      {"--from 0 --backward", 1, "Beginning of the file."},
      {"--from 0 --visible bit5", 1, "Couldn't find selected number of bits in this direction."},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Velt("bits find " + det_ + " " + c.arguments);
    EXPECT_EQ(outcome.status, c.status) << c.arguments << "\n" << outcome.out;
    EXPECT_TRUE(Has(outcome, c.says)) << c.arguments << "\n" << outcome.out;
  }
  // 0:00.003 is 3 ms, about sample 132, past the first run. The hit at 500 is shown as 500/44100
  // s, about 0.011.
  const Outcome json = Velt("bits find --json " + det_ + " --from 0:00.003 --wav " + wav_ + " --count 5");
  EXPECT_EQ(json.status, 0) << json.out;
  EXPECT_TRUE(Has(json, R"({"found":true,"position":500,"time":"0.011"})")) << json.out;
}

// short.wav is stereo with 1000 frames, so its detection file has 1000 samples. Lengthening to
// TAKE.WAV's 44100 keeps 0x0A on 990 to 999 and adds zeros. Lengthening to a shorter soundfile
// changes nothing.
TEST_F(BitsCommand, LengthenAddsUnmarkedSamplesAfterTheOldEnd) {
  const std::string shortWav = dir_.File("short.wav");
  testing::WriteCanonicalWave(shortWav, 2, 44100, 16, std::vector<std::int16_t>(2 * 1000, 0));
  ASSERT_EQ(Velt("bits create " + shortWav + " " + det_).status, 0);
  ASSERT_EQ(Velt("bits set " + det_ + " --mask 0x0A --range 990:1000").status, 0);
  const Outcome lengthened = Velt("bits lengthen " + det_ + " --to " + wav_);
  EXPECT_EQ(lengthened.status, 0) << lengthened.out;
  EXPECT_TRUE(Has(lengthened, "from 1000 to 44100 samples")) << lengthened.out;
  Bytes model(44100, 0);
  std::fill(model.begin() + 990, model.begin() + 1000, 0x0A);
  EXPECT_EQ(Contents(det_), model);
  const Outcome again = Velt("bits lengthen " + det_ + " --to " + shortWav);
  EXPECT_EQ(again.status, 0);
  EXPECT_TRUE(Has(again, "Nothing to do")) << again.out;
  EXPECT_EQ(Contents(det_), model);
}

TEST_F(BitsCommand, CheckNamesTheDamage) {
  // A 64-byte image whose third 32-bit field is 3000. Check must fail on the header and quote that
  // value.
  Bytes image = {'V', 'E', 'L', 'T', 'D', 'E', 'T', 1};
  testing::PutU32(image, 10);
  testing::PutU32(image, 1);
  testing::PutU32(image, 3000);  // not the capacity of the format
  image.resize(64, 0);
  testing::WriteBytes(det_, image);
  const Outcome header = Velt("bits check " + det_);
  EXPECT_EQ(header.status, 1);
  EXPECT_TRUE(Has(header, "Couldn't read the header of the file")) << header.out;
  EXPECT_TRUE(Has(header, "block capacity is 3000")) << header.out;

  // A sound file, then one run moved before the one ahead of it.
  ASSERT_EQ(Velt("bits create --force " + wav_).status, 0);
  ASSERT_EQ(Velt("bits set " + det_ + " --mask 1 --range 10:12").status, 0);
  // With the file rebuilt and a run marked at 10 to 12, the bytes at this offset are set to 5 with
  // three zero bytes after it. Check --json reports the fault with status 1 and ok false. Show
  // refuses the same file with a read error instead of listing runs.
  Bytes bytes = testing::ReadBytes(det_);
  const std::size_t secondRun = 578 + 48 + 6;
  bytes[secondRun] = 5;
  bytes[secondRun + 1] = bytes[secondRun + 2] = bytes[secondRun + 3] = 0;
  testing::WriteBytes(det_, bytes);
  const Outcome block = Velt("bits check --json " + det_);
  EXPECT_EQ(block.status, 1);
  EXPECT_TRUE(Has(block, R"("ok":false)")) << block.out;
  EXPECT_TRUE(Has(block, "overlaps or precedes")) << block.out;
  const Outcome show = Velt("bits show " + det_);
  EXPECT_EQ(show.status, 1);
  EXPECT_TRUE(Has(show, "Error occured while reading the file " + det_ + ".")) << show.out;
}

// The bits help lists the bit names with their masks, and each action's help ends with an example
// of that action.
TEST_F(BitsCommand, HelpTeachesTheBitsAndGivesExamples) {
  const Outcome bits = Velt("bits --help");
  EXPECT_EQ(bits.status, 0);
  EXPECT_TRUE(Has(bits, "0x04 manual-left")) << bits.out;
  for (const char* action : {"show", "set", "clear", "toggle", "find", "create", "lengthen", "check"}) {
    const Outcome help = Velt(std::string("bits ") + action + " --help");
    EXPECT_EQ(help.status, 0) << action;
    EXPECT_TRUE(Has(help, "Example: velt bits " + std::string(action))) << action << "\n" << help.out;
  }
}

// Every action, including lengthen and create --force, is refused with status 1 when handed the
// wave file. The refusal comes as its own message, not a header error, and the wave's bytes stay
// unchanged. The inner loop replaces every {}, so lengthen and create get the wave as both files.
TEST_F(BitsCommand, ASoundfileGivenAsTheDetectionFileIsNamedSoAndNeverWrittenOver) {
  const Bytes before = testing::ReadBytes(wav_);
  for (const std::string action : {"show {}", "check {}", "set {} --bits 2 --range 0:10",
                                   "clear {} --mask 0x02 --range 0:10", "toggle {} --bits 2 --range 0:10",
                                   "find {} --from 0", "lengthen {} --to {}", "create --force {} {}"}) {
    std::string arguments = action;
    for (std::size_t at; (at = arguments.find("{}")) != std::string::npos;)
      arguments.replace(at, 2, wav_);
    const Outcome refused = Velt("bits " + arguments);
    EXPECT_EQ(refused.status, 1) << arguments << "\n" << refused.out;
    EXPECT_TRUE(Has(refused, wav_ + " is a soundfile, not a detection file")) << arguments << "\n"
                                                                              << refused.out;
    EXPECT_FALSE(Has(refused, "Couldn't read the header")) << arguments << "\n" << refused.out;
    EXPECT_EQ(testing::ReadBytes(wav_), before) << arguments;
  }
}

}  // namespace
}  // namespace velt
