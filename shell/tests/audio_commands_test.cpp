// velt play, record and devices run as a user would, against ALSA file PCMs named in a private
// configuration: "tap" takes what is played into a file, "src" gives a prepared file as input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/files.h"
#include "testsupport/programs.h"
#include "testsupport/signals.h"

namespace velt {
namespace {

using testing::Has;
using testing::ProgramOutcome;
using testing::Quoted;

// Each test runs in its own scratch folder. In SetUp, "tap" writes raw played data to Out() and
// "src" reads In() as capture input; both use a null slave, so no sound hardware is touched.
class AudioCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string config = dir_.File("asound.conf");
    const std::string text = "pcm.tap { type file slave.pcm { type null } format raw file \"" + Out() +
                             "\" }\npcm.src { type file slave.pcm { type null } format raw infile \"" + In() +
                             "\" file \"/dev/null\" }\n";
    // HOME points nowhere so that no user configuration is read, and ALSA_CONFIG_PATH lists the
    // system file before this one.
    testing::WriteBytes(config, std::vector<std::uint8_t>(text.begin(), text.end()));
    // The system's configuration first (it defines the plugins), then ours; no user's own.
    environment_ = "HOME=/nonexistent ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:" + Quoted(config);
  }
  // Runs the program in the scratch folder with the test environment. prefix is shell text placed
  // before the command, such as a ulimit.
  ProgramOutcome Velt(const std::string& arguments, const std::string& prefix = {}) {
    return testing::RunProgram(VELT_EXECUTABLE, arguments, {dir_.path(), environment_, prefix});
  }
  std::string File(const std::string& name) const { return dir_.File(name); }
  std::string Out() const { return dir_.File("out.raw"); }
  std::string In() const { return dir_.File("in.raw"); }
  // from and to are byte offsets into the data after the 44-byte canonical header, with to
  // excluded.
  std::vector<std::uint8_t> Data(const std::string& wave, std::int64_t from, std::int64_t to) const {
    const auto bytes = testing::ReadBytes(wave);
    return {bytes.begin() + 44 + from, bytes.begin() + 44 + to};
  }

  testing::ScratchDir dir_;
  std::string environment_;
};

TEST_F(AudioCommands, PlayPlaysTheRangeTheLocalStretchAndOneChannel) {
  const std::string take = File("take.wav");
  // Stereo 16-bit, so one frame is 4 bytes. The data runs to frame 44100, the end that the
  // --channel case below reads to.
  testing::WriteCanonicalWave(take, 2, 22050, 16, testing::Noise(2 * 22050 * 2, 3, 20000));

  // The range is given in frames, ending before frame 20000, so the bytes are 1000*4 up to
  // 20000*4.
  ProgramOutcome run = Velt("play " + take + " --device tap --range 1000:20000");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(testing::ReadBytes(Out()) == Data(take, 1000 * 4, 20000 * 4));

  // One second (the local play time) around 1 s.
  run = Velt("play " + take + " --device tap --local 1.0");
  ASSERT_EQ(run.status, 0) << run.out;
  // Around frame 22050 (1 s at 22050 Hz), half a second each way gives frames 11025 to 33075. The
  // +1 shows that the end frame is played too.
  EXPECT_TRUE(testing::ReadBytes(Out()) == Data(take, 11025 * 4, (33075 + 1) * 4));

  run = Velt("play " + take + " --device tap --from 40000 --channel right");
  ASSERT_EQ(run.status, 0) << run.out;
  // From frame 40000 to the end; the right channel is bytes 2 and 3 of each 4-byte frame.
  const auto both = Data(take, 40000 * 4, 44100 * 4);
  std::vector<std::uint8_t> right;
  for (std::size_t i = 0; i < both.size(); i += 4)
    right.insert(right.end(), both.begin() + static_cast<std::ptrdiff_t>(i) + 2,
                 both.begin() + static_cast<std::ptrdiff_t>(i) + 4);
  EXPECT_TRUE(testing::ReadBytes(Out()) == right);

  // Without a terminal nothing could end a loop: it plays once and says so.
  run = Velt("play " + take + " --device tap --range 0:100 --loop");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(Has(run, "plays once")) << run.out;
  // 100 frames of 4 bytes each: a single pass gives 400 bytes.
  EXPECT_EQ(testing::FileSize(Out()), 400);
}

TEST_F(AudioCommands, PlayMixPlaysTheFirstFileToTheShorterOnesEnd) {
  testing::WriteCanonicalWave(File("a.wav"), 1, 8000, 8, testing::Noise(8000, 1, 20000));
  testing::WriteCanonicalWave(File("b.wav"), 1, 8000, 8, testing::Noise(6000, 2, 20000));
  testing::WriteCanonicalWave(File("c.wav"), 2, 8000, 8, testing::Noise(6000, 2, 20000));
  ProgramOutcome run = Velt("play --mix a.wav b.wav --device tap --from 100");
  ASSERT_EQ(run.status, 0) << run.out;
  // Mono 8-bit, so bytes equal frames. a plays from 100 until b's 6000 samples end.
  EXPECT_TRUE(testing::ReadBytes(Out()) == Data(File("a.wav"), 100, 6000));

  run = Velt("play --mix a.wav c.wav --device tap");
  // c is stereo, so the mix is refused with status 1; a single file is a usage error with status
  // 2.
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Has(run,
                  "The soundfiles are not compatible (they differ in the number of channels, sampling "
                  "frequency or sampling resolution)."))
      << run.out;
  run = Velt("play --mix a.wav --device tap");
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Has(run, "Indicate the source and destination soundfiles prior to using 'Play mix'."))
      << run.out;
}

TEST_F(AudioCommands, PlayFailuresSayWhy) {
  testing::WriteCanonicalWave(File("mono.wav"), 1, 8000, 16, testing::Noise(800, 1, 2000));
  // Status 1 marks a run that failed (unknown device, missing file) and 2 a wrong use of options;
  // a one-frame range is not an error.
  ProgramOutcome run = Velt("play mono.wav --device nosuch");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Has(run, "nosuch: ")) << run.out;
  run = Velt("play mono.wav --device tap --channel left");
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Has(run, "--channel needs a stereo soundfile")) << run.out;
  run = Velt("play gone.wav --device tap");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Has(run, "Couldn't open a file")) << run.out;
  run = Velt("play mono.wav --device tap --range 0:1");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(Has(run, "Nothing to play")) << run.out;
}

TEST_F(AudioCommands, RecordTakesThePreparedInputByteForByte) {
  const auto samples = testing::Noise(22050, 8, 20000);
  const auto wave = testing::CanonicalWave(1, 22050, 16, samples);
  testing::WriteBytes(In(), std::vector<std::uint8_t>(wave.begin() + 44, wave.end()));
  // Input holds the raw data only. One second of mono 16-bit at 22050 Hz is 44100 bytes, and the
  // file written must equal the canonical wave exactly.
  ProgramOutcome run = Velt("record new.wav --rate 22050 --channels 1 --bits 16 --seconds 1 --device src");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(Has(run, "Recorded:      44100 bytes (  0:01)")) << run.out;
  EXPECT_TRUE(Has(run, "Free disk space:")) << run.out;
  EXPECT_TRUE(testing::ReadBytes(File("new.wav")) == wave);

  // Into the existing file from 0.5 s on: its first half stays, the file grows by half a second.
  run = Velt("record new.wav --modify --at 0.5 --seconds 1 --device src");
  ASSERT_EQ(run.status, 0) << run.out;
  auto expected = testing::CanonicalWave(1, 22050, 16, std::vector<std::int16_t>(22050 + 11025));
  std::copy(wave.begin() + 44, wave.begin() + 44 + 22050, expected.begin() + 44);
  std::copy(wave.begin() + 44, wave.end(), expected.begin() + 44 + 22050);
  EXPECT_TRUE(testing::ReadBytes(File("new.wav")) == expected);
}

TEST_F(AudioCommands, RecordRefusesWhatItShouldNotDo) {
  testing::WriteBytes(In(), std::vector<std::uint8_t>(1000, 7));
  ProgramOutcome run = Velt("record new.wav --device src");
  // Every refusal here comes before any file is made, so new.wav never appears.
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Has(run, "give --seconds")) << run.out;
  for (const char* rate : {"0", "fast"}) {
    run = Velt(std::string("record new.wav --seconds 1 --device src --rate ") + rate);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Has(run, "Value for sampling frequency is not valid.")) << run.out;
  }
  EXPECT_FALSE(testing::FileExists(File("new.wav")));

  // An existing soundfile is neither overwritten nor changed unless the user says which.
  testing::WriteCanonicalWave(File("old.wav"), 2, 44100, 16, testing::Noise(2000, 1, 2000));
  const auto old = testing::ReadBytes(File("old.wav"));
  run = Velt("record old.wav --seconds 0.1 --device src");
  // Status 4: the overwrite-or-modify question cannot be answered without a terminal, and the file
  // is left unchanged.
  EXPECT_EQ(run.status, 4) << run.out;
  EXPECT_TRUE(
      Has(run, "File with this filename already exists. Do you want to overwrite it or modify its contents?"))
      << run.out;
  // --modify with a different rate is a usage error, and old.wav keeps its bytes.
  run = Velt("record old.wav --modify --rate 22050 --seconds 0.1 --device src");
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Has(run, "--modify keeps the file's own format (44100 Hz, 2 channels, 16 bits)")) << run.out;
  EXPECT_TRUE(testing::ReadBytes(File("old.wav")) == old);
  testing::WriteBytes(File("notes.txt"), {'h', 'i'});
  // A file that is not a soundfile is refused with status 1, and its two bytes stay.
  run = Velt("record notes.txt --seconds 0.1 --device src");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(testing::ReadBytes(File("notes.txt")).size(), 2u);

  // A device that cannot record leaves the file alone, even with --overwrite.
  run = Velt("record old.wav --overwrite --seconds 0.1 --device nosuch");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Has(run, "nosuch: ")) << run.out;
  EXPECT_TRUE(testing::ReadBytes(File("old.wav")) == old);

  run = Velt("record old.wav --overwrite --channels 1 --bits 8 --rate 8000 --seconds 0.5 --device src");
  EXPECT_EQ(run.status, 0) << run.out;
  // 8000 Hz, mono, 8-bit for 0.5 s gives 4000 data bytes after the 44-byte header.
  EXPECT_EQ(testing::FileSize(File("old.wav")), 44 + 4000);
}

TEST_F(AudioCommands, AFullDiskEndsTheRecordingWithAValidFile) {
  testing::WriteBytes(In(), std::vector<std::uint8_t>(200000, 9));
  // 100 blocks of 512 bytes (sh's unit): the recording stops there.
  const ProgramOutcome run =
      Velt("record full.wav --rate 44100 --seconds 2 --device src", "ulimit -f 100; trap '' XFSZ; ");
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_TRUE(Has(run, "Disk full.")) << run.out;
  const ProgramOutcome info = testing::RunProgram(VELT_EXECUTABLE, "info --json " + File("full.wav"));
  ASSERT_EQ(info.status, 0) << info.out;
  // The header must agree with the data that fit: (51200 - 44) / 4 gives 12789 whole frames.
  EXPECT_TRUE(Has(info, "\"frames\":12789")) << info.out;  // (51200 - 44) / 4
  EXPECT_EQ(testing::FileSize(File("full.wav")), 44 + 12789 * 4);
}

TEST_F(AudioCommands, DevicesListsBothDirections) {
  // Only the two headings are checked, since the devices listed depend on the machine.
  const ProgramOutcome run = Velt("devices");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(Has(run, "Playback devices:")) << run.out;
  EXPECT_TRUE(Has(run, "Capture devices:")) << run.out;
}

}  // namespace
}  // namespace velt
