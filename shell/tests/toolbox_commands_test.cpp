// The toolbox commands end to end: run the velt program as a user would and check the files it
// writes, the messages it prints and its exit status.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/wave_file.h"
#include "testsupport/files.h"
#include "testsupport/programs.h"
#include "testsupport/signals.h"

namespace velt {
namespace {

using Outcome = testing::ProgramOutcome;

// Runs velt in the folder, with its data folder there.
Outcome Velt(const testing::ScratchDir& dir, const std::string& arguments) {
  // The scratch folder is velt's working folder, so bare names such as take.wav and RESULT.WAV
  // resolve there. Presets and other stores go to its data subfolder.
  return testing::RunProgram(VELT_EXECUTABLE, arguments,
                             {.folder = dir.path(), .environment = "VELT_DATA_DIR=" + dir.File("data")});
}

// The header and interleaved 16-bit samples of a wave. frames() divides by the channel count, so
// 2000 stereo samples are 1000 frames.
struct Sound {
  WaveHeader format;
  std::vector<std::int16_t> samples;
  std::int64_t frames() const { return static_cast<std::int64_t>(samples.size()) / format.channels; }
};

// A failed Open is reported but the read goes on. The buffer holds frames * UnitSize() / 2 values,
// and Read is skipped for an empty file.
Sound Read(const std::string& path) {
  Sound sound;
  WaveFile file;
  EXPECT_TRUE(file.Open(path, kOpenRead)) << path;
  sound.format = file.Header();
  const std::int64_t frames = file.GetLength();
  sound.samples.resize(static_cast<std::size_t>(frames * file.UnitSize() / 2));
  if (frames > 0) file.Read(sound.samples.data(), frames);
  return sound;
}

// Level in dB of a frequency in the middle half of one channel.
double Level(const Sound& s, double f, int channel = 0) {
  const int ch = s.format.channels;
  const std::int64_t n = s.frames();
  double re = 0, im = 0;
  for (std::int64_t i = n / 4; i < 3 * n / 4; ++i) {
    const double phase = 2 * M_PI * f * static_cast<double>(i) / s.format.samplesPerSec;
    re += s.samples[static_cast<std::size_t>(i * ch + channel)] * std::cos(phase);
    im -= s.samples[static_cast<std::size_t>(i * ch + channel)] * std::sin(phase);
  }
  return 20 * std::log10(2 * std::hypot(re, im) / static_cast<double>(n / 2) / 32768.0);
}

// Two tones, 300 Hz and 6 kHz, at a third of full scale each.
void TwoTones(const std::string& path, int channels, int rate, int bits, std::int64_t frames) {
  auto low = testing::Sine(frames, channels, 300, rate, 10000);
  const auto high = testing::Sine(frames, channels, 6000 * rate / 44100.0, rate, 10000);
  for (std::size_t i = 0; i < low.size(); ++i)
    low[i] = static_cast<std::int16_t>(low[i] + high[i]);
  testing::WriteCanonicalWave(path, channels, rate, bits, low);
}

// One second of stereo at 44100 Hz, lowpassed at 1000 Hz with slope 40 and no output name.
TEST(ToolboxCommands, LowpassWritesTheNextResultAndReports) {
  testing::ScratchDir dir;
  TwoTones(dir.File("take.wav"), 2, 44100, 16, 44100);
  const Outcome run = Velt(dir, "filter lowpass take.wav --cutoff 1000 --slope 40");
  ASSERT_EQ(run.status, 0) << run.out;
  // The message is matched word for word as velt prints it.
  EXPECT_TRUE(Has(run, "Processing completed succesfully. Processing time for 44100 samples")) << run.out;
  const Sound out = Read(dir.File("RESULT.WAV"));
  EXPECT_EQ(out.frames(), 44100);
  // The 300 Hz tone in the right channel passes within 0.1 dB of the source, while the 6 kHz tone
  // falls below -80 dB.
  EXPECT_NEAR(Level(out, 300, 1), Level(Read(dir.File("take.wav")), 300, 1), 0.1);
  EXPECT_LT(Level(out, 6000, 1), -80);
  // The next run from the result is numbered on.
  ASSERT_EQ(Velt(dir, "filter highpass RESULT.WAV --cutoff 2000 --linear-phase").status, 0);
  EXPECT_TRUE(testing::FileExists(dir.File("RESULT1.WAV")));
  // sox is optional. When it is present, it must be able to parse RESULT1.WAV.
  if (testing::HaveProgram("sox")) {
    EXPECT_EQ(testing::Run("sox " + dir.File("RESULT1.WAV") + " -n stat 2>/dev/null"), 0);
  }
}

// Each refused run must give its status and message and write neither RESULT.WAV nor out.raw.
TEST(ToolboxCommands, RefusedValuesPrintTheirMessagesAndWriteNothing) {
  testing::ScratchDir dir;
  TwoTones(dir.File("take.wav"), 1, 44100, 16, 4410);
  struct Case {
    std::string arguments;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"filter lowpass take.wav --cutoff 20000", 2,
       "The cutoff frequency must be in the frequency range <20-20000> [Hz]."},
      {"filter highpass take.wav --cutoff 19.9", 2,
       "The cutoff frequency must be in the frequency range <20-20000> [Hz]."},
      {"filter bandstop take.wav --lower 39 --higher 400", 2,
       "The cutoff frequencies must be in the frequency range <40-20000> [Hz]."},
      {"filter bandpass take.wav --lower 3000 --higher 300", 2,
       "The lower cutoff frequency must be smaller than the higher cutoff frequency."},
      {"filter notch take.wav --frequency 100 --band 100", 2,
       "The 3-dB rejection band must be smaller than 50 [ Hz ]."},
      {"filter lowpass take.wav take.wav", 2,
       "The name of the output file must be different from the name of the input file."},
      {"eq take.wav ./take.wav --gains 0,0,0,0,0,0,0,0,0,0", 2,
       "The name of the output file must be different from the name of the input file."},
      {"filter lowpass take.wav out.raw", 1, "The output file must have the WAV extention."},
      {"mono take.wav", 1, "This soundfile already is a mono soundfile."},
      {"eq take.wav --gains 1,2,3", 2, "--gains needs 10 values"},
      {"eq take.wav --preset Nothing", 2, "There is no preset \"Nothing\""},
      {"filter lowpass take.wav --slope 30", 2, ""},
      {"resample take.wav --rate 100000", 2, ""},
      {"trim-length take.wav --percent 401", 2, "The new length must be at least one sample"},
      {"trim-length take.wav", 2, "Give the new length once"},
      // 0 is a length, and every measure is held to 400 % of the current one.
      {"trim-length take.wav --bytes 0", 2, "The new length must be at least one sample"},
      {"trim-length take.wav --bytes 999999999", 2, "The new length must be at least one sample"},
      {"trim-length take.wav --time 10s", 2, "The new length must be at least one sample"},
      // A length whose conversion rate would fall below 1 Hz.
      {"trim-length take.wav --bytes 45", 2, "The new length must be at least one sample"},
      {"declick missing.wav", 1, "missing.wav"},
      {"filter lowpass take.wav out.wav --range 0:100 --preview 50", 2, "excludes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome o = Velt(dir, c.arguments);
    EXPECT_EQ(o.status, c.status) << o.out;
    // An empty message is found at position 0 in any output, so for those cases only the status is
    // checked.
    EXPECT_TRUE(Has(o, c.message)) << o.out;
    EXPECT_FALSE(testing::FileExists(dir.File("RESULT.WAV")));
    EXPECT_FALSE(testing::FileExists(dir.File("out.raw")));
  }
  // 48000 Hz: the limit shows as 21768.
  TwoTones(dir.File("t48.wav"), 1, 48000, 16, 4800);
  // The 48000 Hz file shows the cutoff limit of that rate, not the one for 44100 Hz.
  EXPECT_TRUE(Has(Velt(dir, "filter lowpass t48.wav --cutoff 22000"), "<20-21768>"));
}

TEST(ToolboxCommands, ResultsAreNumberedOnInsteadOfReplacedAndGainsComeBeforeTheNames) {
  testing::ScratchDir dir;
  TwoTones(dir.File("take.wav"), 1, 44100, 16, 4410);
  // The first unnamed result is RESULT.WAV, and its bytes are kept to check that the second run
  // leaves it alone.
  ASSERT_EQ(Velt(dir, "filter lowpass take.wav").status, 0);
  const std::vector<std::uint8_t> first = testing::ReadBytes(dir.File("RESULT.WAV"));
  const Outcome second = Velt(dir, "filter highpass take.wav");
  ASSERT_EQ(second.status, 0) << second.out;
  EXPECT_TRUE(Has(second, "written to RESULT1.WAV")) << second.out;
  EXPECT_EQ(testing::ReadBytes(dir.File("RESULT.WAV")), first) << "the earlier result is kept";
  // Options may come before the input and output names.
  ASSERT_EQ(Velt(dir, "eq --gains 0,0,0,0,0,0,0,0,0,0 take.wav flat.wav").status, 0);
  EXPECT_TRUE(testing::FileExists(dir.File("flat.wav")));
  // A missing source is named before any question is put.
  const Outcome missing = Velt(dir, "declick missing.wav");
  // The message for the missing file comes first, with no register question before it.
  EXPECT_EQ(missing.out.find("register"), std::string::npos) << missing.out;
}

// An empty stereo source and four tools, each given its own output name.
TEST(ToolboxCommands, AnEmptySourceEndsAtOnceWithAnEmptyResult) {
  testing::ScratchDir dir;
  testing::WriteCanonicalWave(dir.File("empty.wav"), 2, 44100, 16, {});
  for (const std::string run :
       {"filter lowpass empty.wav a.wav --linear-phase", "eq empty.wav b.wav --gains 0,0,0,0,0,0,0,0,0,3",
        "resample empty.wav c.wav --rate 48000", "mono empty.wav d.wav"}) {
    SCOPED_TRACE(run);
    const Outcome o = Velt(dir, run);
    EXPECT_EQ(o.status, 0) << o.out;
    // Filters and eq report "for 0 samples". Resample reports a time ratio instead, as its JSON
    // run below shows.
    EXPECT_TRUE(Has(o, "for 0 samples") || Has(o, "ratio: 0.00")) << o.out;
  }
  // Each tool still writes a result, with zero frames.
  for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"})
    EXPECT_EQ(Read(dir.File(name)).frames(), 0) << name;
}

TEST(ToolboxCommands, ChannelConversionsRefuseTheLayoutTheyWouldMake) {
  testing::ScratchDir dir;
  TwoTones(dir.File("st.wav"), 2, 44100, 16, 1000);
  TwoTones(dir.File("mo.wav"), 1, 22050, 16, 1000);
  // Asking for stereo from a stereo file exits 1.
  const Outcome stereo = Velt(dir, "stereo st.wav");
  EXPECT_EQ(stereo.status, 1);
  EXPECT_TRUE(Has(stereo, "This soundfile already is a stereo soundfile."));
  // Already in CD format is no failure: a script converting a folder goes on.
  const Outcome cd = Velt(dir, "cd-format st.wav");
  EXPECT_EQ(cd.status, 0);
  EXPECT_TRUE(Has(cd, "This soundfile already is in CD format. Nothing to do."));
  EXPECT_FALSE(testing::FileExists(dir.File("RESULT.WAV")));

  // Turning mono to stereo with the left side inverted.
  ASSERT_EQ(Velt(dir, "stereo mo.wav s.wav --invert left").status, 0);
  const Sound s = Read(dir.File("s.wav"));
  ASSERT_EQ(s.format.channels, 2);
  for (std::int64_t i = 0; i < s.frames(); ++i) {
    const int left = s.samples[static_cast<std::size_t>(2 * i)],
              right = s.samples[static_cast<std::size_t>(2 * i + 1)];
    // The left sample is the negative of the right. The exception is -32768, whose negation does
    // not fit in 16 bits, so it pairs with 32767.
    ASSERT_EQ(left, right == -32768 ? 32767 : -right);
  }
  ASSERT_EQ(Velt(dir, "mono s.wav m.wav --balance 0").status, 0);
  // Mono from 1000 stereo frames gives 1000 samples.
  EXPECT_EQ(Read(dir.File("m.wav")).samples.size(), 1000u);
  // 1000 mono frames at 22050 Hz become 2000 stereo frames at 44100 Hz, 16-bit.
  ASSERT_EQ(Velt(dir, "cd-format mo.wav cd.wav --invert right").status, 0);
  const Sound cdOut = Read(dir.File("cd.wav"));
  EXPECT_EQ(cdOut.format.samplesPerSec, 44100);
  EXPECT_EQ(cdOut.format.channels, 2);
  EXPECT_EQ(cdOut.format.bitsPerSample, 16);
  EXPECT_EQ(cdOut.frames(), 2000);
}

TEST(ToolboxCommands, RateChangesKeepLengthsAndHeadersRight) {
  testing::ScratchDir dir;
  // 44101 frames, one more than a second, so the length does not divide evenly by the rate.
  TwoTones(dir.File("take.wav"), 2, 44100, 16, 44101);
  const Outcome resample = Velt(dir, "resample take.wav r.wav --rate 48000 --json");
  ASSERT_EQ(resample.status, 0) << resample.out;
  EXPECT_TRUE(Has(resample, "\"destinationRate\":48000"));
  EXPECT_TRUE(Has(resample, "Processing time/play time ratio: "));
  const Sound r = Read(dir.File("r.wav"));
  // 44101 * 48000 / 44100 is 48001.09 in integer division, so 48001. The product, 2116848000,
  // still fits in an int.
  EXPECT_EQ(r.frames(), 44101 * 48000 / 44100);
  EXPECT_EQ(r.format.samplesPerSec, 48000);
  // 48000 Hz * 2 channels * 2 bytes = 192000.
  EXPECT_EQ(r.format.avgBytesPerSec, 192000);
  EXPECT_NEAR(Level(r, 300), Level(Read(dir.File("take.wav")), 300), 0.1);

  const auto before = testing::ReadBytes(dir.File("take.wav"));
  // adjust-rate changes the header in place. The size and every byte after the 44-byte header stay
  // the same, and the average byte rate becomes 22050 * 4 = 88200.
  const Outcome adjust = Velt(dir, "adjust-rate take.wav --rate 22050");
  ASSERT_EQ(adjust.status, 0) << adjust.out;
  const auto after = testing::ReadBytes(dir.File("take.wav"));
  ASSERT_EQ(after.size(), before.size());
  EXPECT_TRUE(std::equal(before.begin() + 44, before.end(), after.begin() + 44));
  EXPECT_EQ(Read(dir.File("take.wav")).format.samplesPerSec, 22050);
  EXPECT_EQ(Read(dir.File("take.wav")).format.avgBytesPerSec, 88200);

  // Trimming to 50 % keeps the rate at 22050 Hz and turns 44101 frames into 22050.
  const Outcome trim = Velt(dir, "trim-length take.wav t.wav --percent 50");
  ASSERT_EQ(trim.status, 0) << trim.out;
  const Sound t = Read(dir.File("t.wav"));
  EXPECT_EQ(t.format.samplesPerSec, 22050);
  EXPECT_EQ(t.frames(), 22050);
  // 1044 bytes minus the 44-byte header leaves 1000 data bytes, and 1000 / 4 bytes per stereo
  // 16-bit frame gives 250 frames.
  ASSERT_EQ(Velt(dir, "trim-length take.wav t2.wav --bytes 1044").status, 0);
  EXPECT_EQ(Read(dir.File("t2.wav")).frames(), 250);
  // At the adjusted rate of 22050 Hz, half a second is 11025 frames.
  ASSERT_EQ(Velt(dir, "trim-length take.wav t3.wav --time 0.5").status, 0);
  EXPECT_EQ(Read(dir.File("t3.wav")).frames(), 11025);
}

TEST(ToolboxCommands, EightBitFilesGoThroughEveryTool) {
  testing::ScratchDir dir;
  // Stereo and mono 8-bit files at 22050 Hz, where the high tone is 3 kHz.
  TwoTones(dir.File("e.wav"), 2, 22050, 8, 22050);
  TwoTones(dir.File("m.wav"), 1, 22050, 8, 22050);
  const std::vector<std::string> runs = {
      "filter lowpass e.wav o1.wav --cutoff 1000",
      "filter notch e.wav o2.wav --frequency 1000 --band 20 --linear-phase",
      "eq e.wav o3.wav --gains 0,0,3,0,0,0,0,-6,-9",
      "resample e.wav o4.wav --rate 11025",
      "trim-length e.wav o5.wav --percent 80",
      "mono e.wav o6.wav",
      "stereo m.wav o7.wav --invert right",
      "cd-format e.wav o8.wav",
      "filter bandstop e.wav o9.wav --range 1000:5000",
      "eq e.wav o10.wav --preset \"Hiss cut\" --range 0.1..0.3",
  };
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(runs[i]);
    const Outcome o = Velt(dir, runs[i]);
    ASSERT_EQ(o.status, 0) << o.out;
    const Sound s = Read(dir.File("o" + std::to_string(i + 1) + ".wav"));
    // Index 7 is the cd-format run, whose result is 16-bit. Every other tool keeps 8 bits.
    EXPECT_EQ(s.format.bitsPerSample, i == 7 ? 16 : 8);
    EXPECT_GT(s.frames(), 0);
    // The low tone survives every tool but the ones that move it.
    if (i != 4) {
      EXPECT_GT(Level(s, 300), -20) << runs[i];
    }
  }
  // A wav2raw of an 8-bit file keeps its unsigned bytes.
  ASSERT_EQ(Velt(dir, "wav2raw m.wav").status, 0);
  const auto wav = testing::ReadBytes(dir.File("m.wav"));
  // The raw file is exactly the wave's bytes after the 44-byte header.
  EXPECT_EQ(testing::ReadBytes(dir.File("m.raw")), std::vector<std::uint8_t>(wav.begin() + 44, wav.end()));
}

TEST(ToolboxCommands, RawConversionsCheckTheirInput) {
  testing::ScratchDir dir;
  // 1001 bytes counting 0, 1, 2 and so on, with wraparound past 255.
  std::vector<std::uint8_t> bytes(1001);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(i);
  testing::WriteBytes(dir.File("odd.raw"), bytes);
  const Outcome odd = Velt(dir, "raw2wav odd.raw");
  // With no format options, an odd byte count is refused with status 2 and no wave is written.
  EXPECT_EQ(odd.status, 2);
  EXPECT_TRUE(
      Has(odd, "consists of an odd number of bytes - only the \"8 bits mono\" conversion is allowed"));
  EXPECT_FALSE(testing::FileExists(dir.File("odd.wav")));
  // Read as 8-bit mono at 8000 Hz, 1001 bytes are 1001 frames.
  ASSERT_EQ(Velt(dir, "raw2wav odd.raw --bits 8 --channels 1 --rate 8000").status, 0);
  const Sound s = Read(dir.File("odd.wav"));
  EXPECT_EQ(s.frames(), 1001);
  EXPECT_EQ(s.format.samplesPerSec, 8000);

  bytes.resize(1002);
  testing::WriteBytes(dir.File("even.raw"), bytes);
  EXPECT_TRUE(
      Has(Velt(dir, "raw2wav even.raw"), "is not a multiple of 4 - the \"16 bits stereo\" is not allowed"));
  EXPECT_EQ(Velt(dir, "raw2wav even.raw --channels 1").status, 0);
  const Outcome wavInput = Velt(dir, "raw2wav odd.wav");
  EXPECT_TRUE(Has(wavInput, "The input file must not have the WAV extension."));
  const Outcome wavOutput = Velt(dir, "wav2raw odd.wav back.wav");
  EXPECT_TRUE(Has(wavOutput, "The output file must not have the WAV extension."));
  EXPECT_FALSE(testing::FileExists(dir.File("back.wav")));

  bytes.resize(1044);
  testing::WriteBytes(dir.File("fast.raw"), bytes);
  // The --fast conversion leaves no fast.raw behind. The wave's data size, 1000, is the 1044 raw
  // bytes less 44.
  ASSERT_EQ(Velt(dir, "raw2wav fast.raw --fast --channels 1").status, 0);
  EXPECT_FALSE(testing::FileExists(dir.File("fast.raw")));
  EXPECT_EQ(Read(dir.File("fast.wav")).format.dataSize, 1000);
}

TEST(ToolboxCommands, FastWavToRawSaysWhetherItConvertedInPlaceOrCopied) {
  testing::ScratchDir dir;
  TwoTones(dir.File("plain.wav"), 2, 44100, 16, 1000);
  // The same samples with a chunk before the data, as a broadcast soundfile has.
  std::vector<std::uint8_t> tagged = testing::ReadBytes(dir.File("plain.wav"));
  // A "bext" chunk id, a little-endian length of 8, and 8 bytes of content.
  const std::vector<std::uint8_t> chunk = {'b', 'e', 'x', 't', 8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  // Offset 36 is just past the RIFF header and fmt chunk of a canonical header. The RIFF size in
  // bytes 4 to 7 is then rewritten little-endian as the new file size less 8.
  tagged.insert(tagged.begin() + 36, chunk.begin(), chunk.end());
  const std::uint32_t riff = static_cast<std::uint32_t>(tagged.size() - 8);
  for (int i = 0; i < 4; ++i)
    tagged[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(riff >> (8 * i));
  testing::WriteBytes(dir.File("wbf.wav"), tagged);

  const Outcome copied = Velt(dir, "wav2raw --fast wbf.wav");
  ASSERT_EQ(copied.status, 0) << copied.out;
  EXPECT_TRUE(Has(copied, "Not converted in place: wbf.wav holds more than a plain 44-byte header"))
      << copied.out;
  EXPECT_FALSE(Has(copied, "Converted in place")) << copied.out;
  EXPECT_EQ(testing::ReadBytes(dir.File("wbf.wav")), tagged) << "the source stays as it was";
  // 1000 stereo 16-bit frames make 4000 raw bytes.
  EXPECT_EQ(testing::ReadBytes(dir.File("wbf.raw")).size(), 4000u);

  const Outcome inPlace = Velt(dir, "wav2raw --fast plain.wav");
  ASSERT_EQ(inPlace.status, 0) << inPlace.out;
  EXPECT_TRUE(Has(inPlace, "Converted in place: the header of plain.wav was taken off and the file renamed."))
      << inPlace.out;
  // In place, the wave itself becomes the raw file, so plain.wav is gone.
  EXPECT_FALSE(testing::FileExists(dir.File("plain.wav")));

  // A RAW file named with its extension in another case is found, as companion files are.
  TwoTones(dir.File("rt.wav"), 2, 44100, 16, 1000);
  ASSERT_EQ(Velt(dir, "wav2raw rt.wav").status, 0);
  ASSERT_TRUE(testing::FileExists(dir.File("rt.raw")));
  // The file on disk is rt.raw, named here in upper case.
  const Outcome upper = Velt(dir, "raw2wav rt.RAW back.wav");
  EXPECT_EQ(upper.status, 0) << upper.out;
  EXPECT_EQ(Read(dir.File("back.wav")).frames(), 1000);
  // A missing RAW source exits 1.
  EXPECT_EQ(Velt(dir, "raw2wav gone.RAW").status, 1);
}

TEST(ToolboxCommands, ResultsGoToStdoutAndDiagnosticsToStderr) {
  testing::ScratchDir dir;
  TwoTones(dir.File("take.wav"), 1, 44100, 16, 44100);
  struct Case {
    std::string arguments;
    int status;
    // An empty out or err skips that check.
    std::string out;  // on stdout, and not on stderr
    std::string err;  // on stderr, and not on stdout
  };
  const std::vector<Case> cases = {
      {"bits create take.wav", 0, "Created take.det: 44100 samples, no marks.", ""},
      {"bits set take.det --bits 1 --range 0:10", 0, "Set 0x02", ""},
      {"bits check take.det", 0, "take.det: intact", ""},
      {"bits show gone.det", 1, "", "Couldn't open a file gone.det."},
      {"bits show take.wav", 1, "", "take.wav is a soundfile, not a detection file"},
      {"info gone.wav", 1, "", "Couldn't open a file gone.wav."},
      {"filter lowpass take.wav low.wav --cutoff 2000", 0, "written to low.wav", ""},
      {"filter lowpass take.wav low2.wav --cutoff 20000", 2, "", "The cutoff frequency must be in"},
      {"adjust-rate take.wav --rate 22050", 0, "changed in place", ""},
      {"register take.wav", 0, "take__00.WAV\n", "The new file name will be take__00.WAV."},
  };
  for (const Case& c : cases) {
    const std::string err = dir.File("err");
    // With the "{ " prefix and "; }" suffix the command becomes "{ velt ... 2>err; }". Stderr goes
    // to the file, and only stdout is left in run.out.
    const Outcome run = testing::RunProgram(
        VELT_EXECUTABLE, c.arguments + " 2>" + testing::Quoted(err) + "; }",
        {.folder = dir.path(), .environment = "VELT_DATA_DIR=" + dir.File("data"), .prefix = "{ "});
    const std::vector<std::uint8_t> errBytes = testing::ReadBytes(err);
    const std::string said(errBytes.begin(), errBytes.end());
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.out << said;
    if (!c.out.empty()) {
      EXPECT_NE(run.out.find(c.out), std::string::npos) << c.arguments << "\nstdout: " << run.out;
      EXPECT_EQ(said.find(c.out), std::string::npos) << c.arguments << "\nstderr: " << said;
    }
    if (!c.err.empty()) {
      EXPECT_NE(said.find(c.err), std::string::npos) << c.arguments << "\nstderr: " << said;
      EXPECT_EQ(run.out.find(c.err), std::string::npos) << c.arguments << "\nstdout: " << run.out;
    }
    if (c.status != 0) {
      // Any nonzero status must come with an empty stdout.
      EXPECT_EQ(run.out, "") << c.arguments << ": a failure prints no result";
    }
  }
}

TEST(ToolboxCommands, PresetsAreListedAddedChangedAndRemoved) {
  testing::ScratchDir dir;
  const Outcome list = Velt(dir, "eq-preset list");
  ASSERT_EQ(list.status, 0) << list.out;
  // The first list creates the presets file, with the factory presets marked by "*".
  EXPECT_TRUE(Has(list, "* Rumble cut"));
  EXPECT_TRUE(testing::FileExists(dir.File("data/vazivur.eql")));

  ASSERT_EQ(Velt(dir, "eq-preset add Mine --bands 8 --gains 1,2,3,4,5,6,7,8").status, 0);
  const Outcome json = Velt(dir, "eq-preset list --json");
  // An 8-band preset is stored with its 10-band row filled out by repeating the last gain, so 1..8
  // become 1,2,3,4,5,6,7,8,8,8, and defined10 is false.
  EXPECT_TRUE(
      Has(json, "\"name\":\"Mine\",\"factory\":false,\"defined10\":false,\"gains10\":[1,2,3,4,5,6,7,8,8,8]"))
      << json.out;
  // Changing asks first; without an answer the safe choice keeps it.
  const Outcome again = Velt(dir, "eq-preset add Mine --bands 10 --gains 0,0,0,0,0,0,0,0,0,1");
  // Without --yes and with no answer, changing an existing preset exits 4 and leaves it as it was.
  EXPECT_EQ(again.status, 4);
  EXPECT_TRUE(Has(again, "The preset with this name already exists. Are you sure you want to change it?"));
  EXPECT_EQ(Velt(dir, "eq-preset add Mine --bands 10 --gains 0,0,0,0,0,0,0,0,0,1 --yes").status, 0);
  const Outcome factory = Velt(dir, "eq-preset remove \"Rumble cut\" --yes");
  // Removing a factory preset is refused with status 1, even with --yes.
  EXPECT_EQ(factory.status, 1);
  EXPECT_TRUE(Has(factory, "This is a factory preset. You may neither change nor delete it."));

  // A preset made for 10 bands, used on a 22050 Hz file, gets the notice and its 9-band row.
  TwoTones(dir.File("take.wav"), 1, 22050, 16, 2205);
  // Using a 10-band preset on a 22050 Hz file prints the notice and still succeeds.
  const Outcome eq = Velt(dir, "eq take.wav e.wav --preset Mine");
  EXPECT_EQ(eq.status, 0) << eq.out;
  EXPECT_TRUE(Has(eq, "This preset has been defined for different sampling frequency."));
  EXPECT_EQ(Velt(dir, "eq-preset remove Mine --yes").status, 0);
  EXPECT_FALSE(Has(Velt(dir, "eq-preset list"), "Mine"));
}

TEST(ToolboxCommands, ResultsOfARegisteredSourceJoinItsSoundtreeWithTheirRecords) {
  testing::ScratchDir dir;
  // A fifth of a second of stereo, named in upper case, to be registered.
  TwoTones(dir.File("TAKE.WAV"), 2, 44100, 16, 8820);
  ASSERT_EQ(Velt(dir, "register --yes TAKE.WAV").status, 0);
  ASSERT_TRUE(testing::FileExists(dir.File("TAKE__00.WAV")));
  // Each unnamed run from a member writes the next free one: bandpass to 01, eq on 01 to 02,
  // resample 02 to 03, mono 03 to 04. Trim from 03 is written straight into 06.
  ASSERT_EQ(
      Velt(dir, "filter bandpass TAKE__00.WAV --lower 200 --higher 3000 --slope 80 --linear-phase").status,
      0);
  ASSERT_EQ(Velt(dir, "eq TAKE__01.WAV --gains 0,0,0,0,0,0,-3,0,0,2").status, 0);
  ASSERT_EQ(Velt(dir, "resample TAKE__02.WAV --rate 22050 --quality good").status, 0);
  ASSERT_EQ(Velt(dir, "mono TAKE__03.WAV --balance 30").status, 0);
  ASSERT_EQ(Velt(dir, "trim-length TAKE__03.WAV TAKE__06.WAV --percent 50").status, 0);
  // Each member's info shows the record of the tool that made it and its settings.
  const Outcome info = Velt(dir, "info TAKE__01.WAV TAKE__02.WAV TAKE__03.WAV TAKE__04.WAV");
  ASSERT_EQ(info.status, 0) << info.out;
  EXPECT_TRUE(Has(info, "BandPass Filter")) << info.out;
  EXPECT_TRUE(Has(info, "Lower cutoff frequency:  200.0 Hz,")) << info.out;
  EXPECT_TRUE(Has(info, "Stopband attenuation: 80 dB/oct,")) << info.out;
  EXPECT_TRUE(Has(info, "Linear phase on.")) << info.out;
  EXPECT_TRUE(Has(info, "10 band equalization.")) << info.out;
  EXPECT_TRUE(Has(info, "Gain values:  0, 0, 0, 0, 0, 0, -3, 0, 0, 2 dB.")) << info.out;
  EXPECT_TRUE(Has(info, "Source frequency: 44100")) << info.out;
  EXPECT_TRUE(Has(info, "Quality: Good")) << info.out;
  // A balance of 30 is shown as 70 % left and 30 % right.
  EXPECT_TRUE(Has(info, "Balance: 70% left, 30% right.")) << info.out;
  // Resample and Trim length share a tool code: the info view names the tool from the stored record.
  const Outcome trimmed = Velt(dir, "info TAKE__06.WAV --json");
  EXPECT_TRUE(Has(trimmed, "Trim length")) << trimmed.out;
  EXPECT_FALSE(Has(trimmed, "Resample")) << trimmed.out;

  // A range run into the next member records the tool as local processing.
  ASSERT_EQ(
      Velt(dir, "filter notch TAKE__00.WAV TAKE__05.WAV --frequency 300 --band 50 --range 100:4000").status,
      0);
  // The notch range 100:4000 is in frames. In stereo, the first 200 samples (100 frames) and
  // everything from sample 8000 (frame 4000) onward are the root's own.
  const Sound five = Read(dir.File("TAKE__05.WAV"));
  const Sound root = Read(dir.File("TAKE__00.WAV"));
  EXPECT_EQ(five.frames(), root.frames());
  EXPECT_TRUE(std::equal(root.samples.begin(), root.samples.begin() + 200, five.samples.begin()));
  EXPECT_TRUE(std::equal(root.samples.begin() + 8000, root.samples.end(), five.samples.begin() + 8000));
  EXPECT_TRUE(Has(Velt(dir, "info TAKE__05.WAV"), "Local processing: Notch Filter"))
      << Velt(dir, "info TAKE__05.WAV").out;
}

// The help texts show each tool's limits, including the cutoff limit at 48000 Hz.
TEST(ToolboxCommands, HelpShowsTheLimits) {
  testing::ScratchDir dir;
  const Outcome lowpass = Velt(dir, "filter lowpass --help");
  EXPECT_EQ(lowpass.status, 0);
  EXPECT_TRUE(Has(lowpass, "21768 Hz at 48000 Hz"));
  EXPECT_TRUE(Has(Velt(dir, "eq --help"), "from -15 to 15 dB"));
  EXPECT_TRUE(Has(Velt(dir, "resample --help"), "1 to 99999 Hz"));
  EXPECT_TRUE(Has(Velt(dir, "raw2wav --help"), "odd number of bytes can only be 8-bit mono"));
}

}  // namespace
}  // namespace velt
