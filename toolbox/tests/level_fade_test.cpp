/*
 * Tests the in-place level edits (scale, maximize, find peak, mute, reverse), the fade curve and
 * crossfade planning, and the two-file operations (compare, mix, split, unite, smart mute) against
 * values worked out by hand. Opened writes a canonical soundfile and reopens it read-write with
 * convert8 off, and Output creates an empty file of a given format for the two-file commands. Both
 * read the data back through Values, which decodes 16-bit samples as signed values and 8-bit
 * samples as raw bytes. Each test runs an operation on files in a scratch directory and compares
 * every stored value it touches, plus neighbours that must stay unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "core/detection_file.h"
#include "core/progress.h"
#include "core/wave_file.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"
#include "toolbox/combine_operations.h"
#include "toolbox/fades.h"
#include "toolbox/level_operations.h"

namespace velt {
namespace {

using Samples = std::vector<std::int16_t>;
using testing::ScratchDir;
using testing::ScriptedUserInterface;

// A file of the given samples opened read/write with convert8 off, as the edit commands open it.
struct Opened {
  Opened(const std::string& path, int channels, int bits, const Samples& samples, int rate = 44100) {
    testing::WriteCanonicalWave(path, channels, rate, bits, samples);
    EXPECT_TRUE(file.Open(path, kOpenReadWrite));
    // With convert8 off, 8-bit data is read and written as raw bytes, so the tests see stored
    // values from 0 to 255.
    file.SetConvert8(false);
  }
  // The values as stored: 16-bit signed, 8-bit raw bytes.
  std::vector<int> Values() {
    const int bits = file.Header().bitsPerSample;
    // GetLength counts frames and UnitSize is bytes per frame, so raw holds the whole data chunk.
    // The loop then steps bits / 8 bytes per sample and assembles 16-bit values low byte first.
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(file.GetLength() * file.UnitSize()));
    file.Seek(0, SeekOrigin::Begin);
    file.Read(raw.data(), file.GetLength());
    std::vector<int> out;
    for (std::size_t i = 0; i < raw.size(); i += bits / 8) {
      out.push_back(bits == 8 ? raw[i] : static_cast<std::int16_t>(raw[i] | (raw[i + 1] << 8)));
    }
    return out;
  }
  WaveFile file;
};

// 8-bit samples as WriteCanonicalWave takes them: value / 256 + 128 is the byte.
std::int16_t Byte(int stored) {
  // For example, Byte(200) is 72 * 256 = 18432, which WriteCanonicalWave stores back as the byte
  // 200.
  return static_cast<std::int16_t>((stored - 128) * 256);
}

TEST(LevelOperations, ScaleAtTheFormatLimits) {
  ScratchDir dir;
  ScriptedUserInterface ui;
  NoProgress none;
  struct Case {
    int bits;
    double factor;
    int stored;    // as stored: 16-bit value, 8-bit byte
    int expected;  // as stored
  };
  // The range 0 to 1 is inclusive. Results truncate toward zero and are limited to the format: -3
  // * 0.5 gives -1, and 7 * 1.5 gives 10. For 8-bit, byte 200 is +72, doubled to 144 and held at
  // 127 (byte 255). Byte 20 is -108, doubled to -216 and held at -128 (byte 0). Byte 127 is -1,
  // halved to 0 (byte 128).
  for (const Case c :
       {Case{16, 2, 20000, 32767}, Case{16, 2, -20000, -32768}, Case{16, 0.5, -3, -1}, Case{16, 1.5, 7, 10},
        Case{8, 2, 200, 255}, Case{8, 2, 20, 0}, Case{8, 0.5, 127, 128}}) {
    SCOPED_TRACE(::testing::Message() << c.bits << " bits, " << c.stored << " x " << c.factor);
    Opened o(dir.File("s.wav"), 1, c.bits,
             {0, c.bits == 8 ? Byte(c.stored) : static_cast<std::int16_t>(c.stored)});
    ASSERT_EQ(ScaleRange(o.file, 0, 1, c.factor, none, ui), RunStatus::Done);
    EXPECT_EQ(o.Values()[1], c.expected);
  }
}

TEST(LevelOperations, ScaleReachesTheLastSampleAndStaysInsideABlock) {
  ScratchDir dir;
  ScriptedUserInterface ui;
  NoProgress none;
  Samples samples(30000, 100);
  Opened whole(dir.File("w.wav"), 1, 16, samples);
  // The range end is inclusive, so 29999 reaches the last sample of 30000.
  ASSERT_EQ(ScaleRange(whole.file, 0, 29999, 2, none, ui), RunStatus::Done);
  EXPECT_EQ(whole.Values(), std::vector<int>(30000, 200));

  Opened block(dir.File("b.wav"), 1, 16, samples);
  ASSERT_EQ(ScaleRange(block.file, 100, 200, 3, none, ui), RunStatus::Done);
  const std::vector<int> v = block.Values();
  EXPECT_EQ(v[99], 100);
  EXPECT_EQ(v[100], 300);
  EXPECT_EQ(v[200], 300);
  EXPECT_EQ(v[201], 100);
}

TEST(LevelOperations, MaximizeFindPeakAndTheirLimits) {
  ScratchDir dir;
  ScriptedUserInterface ui;
  NoProgress none;
  Opened full(dir.File("f.wav"), 2, 16, {10, -20, 32767, 5});
  EXPECT_EQ(FindPeak(full.file, 0, 1), 32767);
  EXPECT_EQ(Maximize(full.file, 0, 1, none, ui), RunStatus::Failed);
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(ui.errors[0], "Cannot scale the soundfile - the maximum values have been already attained.");
  EXPECT_EQ(full.Values(), (std::vector<int>{10, -20, 32767, 5}));

  Opened quiet(dir.File("q.wav"), 1, 16, {1000, -2000, 500});
  EXPECT_DOUBLE_EQ(MaximumGain(2000, 16), 32767.0 / 2000);
  // The peak is 2000, so the gain is 32767 / 2000 = 16.38. That gives 1000 -> 16383, -2000 ->
  // -32767, and 500 -> 8191 after truncation.
  ASSERT_EQ(Maximize(quiet.file, 0, 2, none, ui), RunStatus::Done);
  EXPECT_EQ(quiet.Values(), (std::vector<int>{16383, -32767, 8191}));

  // 8-bit: the peak 128 is never "attained"; the factor is based on 127, Find maximum gain on 128.
  Opened eight(dir.File("e.wav"), 1, 8, {Byte(0), Byte(192), Byte(128)});
  EXPECT_EQ(FindPeak(eight.file, 0, 2), 128);
  EXPECT_DOUBLE_EQ(MaximumGain(128, 8), 1.0);
  // Bytes 0, 192 and 128 are -128, +64 and 0. Scaled by 127/128, they become -127 (byte 1), 63
  // (byte 191) and 0 (byte 128).
  ASSERT_EQ(Maximize(eight.file, 0, 2, none, ui), RunStatus::Done);
  EXPECT_EQ(eight.Values(), (std::vector<int>{1, 191, 128}));
  // A zero peak gives 32767, the same as a peak of 1.
  EXPECT_DOUBLE_EQ(MaximumGain(0, 16), 32767.0);
}

TEST(LevelOperations, MuteWritesTheSilenceOfEachFormat) {
  ScratchDir dir;
  ScriptedUserInterface ui;
  NoProgress none;
  Opened sixteen(dir.File("m16.wav"), 1, 16, {5, 6, 7});
  ASSERT_EQ(MuteRange(sixteen.file, 1, 1, none, ui), RunStatus::Done);
  EXPECT_EQ(sixteen.Values(), (std::vector<int>{5, 0, 7}));
  Opened eight(dir.File("m8.wav"), 2, 8, {Byte(1), Byte(255), Byte(3), Byte(4)});
  // Frames 0 to 1 of stereo cover all four bytes, and 8-bit silence is byte 128.
  ASSERT_EQ(MuteRange(eight.file, 0, 1, none, ui), RunStatus::Done);
  EXPECT_EQ(eight.Values(), (std::vector<int>{128, 128, 128, 128}));
}

TEST(LevelOperations, ReverseAgainstTheModelOnSoundAndDetectionFiles) {
  ScratchDir dir;
  ScriptedUserInterface ui;
  NoProgress none;
  // Blocks longer than the two buffers hold, odd and even, with the odd middle frame staying put.
  for (const std::int64_t length : std::initializer_list<std::int64_t>{
           1, 2, 7, 24577, 30000, 2 * kLevelIoBytes / kReverseBufferBytes * (kReverseBufferBytes / 4) + 7}) {
    SCOPED_TRACE(length);
    // iota gives every sample a distinct value, and 10 frames are kept on each side, so any
    // misplaced frame or overrun shows up in the comparison.
    Samples samples(static_cast<std::size_t>(2 * (length + 20)));
    std::iota(samples.begin(), samples.end(), 1);
    Opened o(dir.File("r.wav"), 2, 16, samples);
    ASSERT_EQ(ReverseRange(o.file, 10, 10 + length - 1, none, ui), RunStatus::Done);
    std::vector<int> expected(samples.begin(), samples.end());
    for (std::int64_t i = 0; i < length; ++i) {
      expected[2 * (10 + i)] = samples[2 * (10 + length - 1 - i)];
      expected[2 * (10 + i) + 1] = samples[2 * (10 + length - 1 - i) + 1];
    }
    EXPECT_EQ(o.Values(), expected);
  }
  std::vector<std::uint8_t> marks(40000);
  for (std::size_t i = 0; i < marks.size(); ++i)
    marks[i] = (i % 300 < 40) ? 0x04 : (i % 71 == 0 ? 0x02 : 0);
  DetectionFile det(&ui);
  ASSERT_TRUE(det.Open(dir.File("r.det"), kOpenCreateReadWrite));
  ASSERT_EQ(det.Write(marks.data(), 40000), 40000);
  ASSERT_EQ(ReverseRange(det, 5000, 34999, none, ui), RunStatus::Done);
  std::reverse(marks.begin() + 5000, marks.begin() + 35000);
  std::vector<std::uint8_t> back(40000);
  det.Seek(0, SeekOrigin::Begin);
  ASSERT_EQ(det.Read(back.data(), 40000), 40000);
  EXPECT_EQ(back, marks);
  // After the in-place reverse, the detection file's own consistency checks must still pass.
  EXPECT_TRUE(det.CheckInvariants().ok());
}

TEST(LevelOperations, ReverseFileWritesTheFramesBackwards) {
  ScratchDir dir;
  NoProgress none;
  Samples samples(2 * 40000);
  std::iota(samples.begin(), samples.end(), -40000);
  Opened in(dir.File("in.wav"), 2, 16, samples);
  WaveFile out;
  ASSERT_TRUE(out.Open(dir.File("out.wav"), kOpenCreateReadWrite));
  ASSERT_TRUE(out.SetHeader(WaveHeader::Pcm(2, 44100, 16)));
  // ReverseFile returns 0 on success.
  ASSERT_EQ(ReverseFile(in.file, out, none), 0);
  ASSERT_TRUE(out.FlushHeader());
  ASSERT_EQ(out.GetLength(), 40000);
  Samples back(2 * 40000);
  out.Seek(0, SeekOrigin::Begin);
  ASSERT_EQ(out.Read(back.data(), 40000), 40000);
  for (std::size_t f = 0; f < 40000; ++f) {
    ASSERT_EQ(back[2 * f], samples[2 * (39999 - f)]);
    ASSERT_EQ(back[2 * f + 1], samples[2 * (39999 - f) + 1]);
  }
}

// The curve from its definition: O by repeated multiplication, the gain per 5-frame step.
double Reference(bool in, bool linear, int level, std::int64_t s, std::int64_t m) {
  double o = 1;
  for (int i = 0; i < -level; ++i)
    o *= 0.8912509;
  const double x = static_cast<double>(s) / static_cast<double>(m);
  if (linear) return in ? o + (1 - o) * x : o + (1 - o) * (1 - x);
  const double lm = std::log10(static_cast<double>(m));
  return in ? o + (1 - o) * std::log10(s + 1.0) / lm
            : o + (1 - o) * std::log10(static_cast<double>(m - s)) / lm;
}

TEST(Fades, TheCurveAtItsFiveFrameSteps) {
  ScratchDir dir;
  ScriptedUserInterface ui;
  NoProgress none;
  // LevelFactor(-96) equals 10^(-4.8), consistent with 10^(dB / 20).
  EXPECT_NEAR(LevelFactor(-96), std::pow(10.0, -4.8), 1e-10);
  EXPECT_DOUBLE_EQ(LevelFactor(0), 1.0);
  // A linear fade in from -96 dB over 1000 frames: 200 steps.
  EXPECT_DOUBLE_EQ(FadeGain(FadeDirection::In, true, LevelFactor(-96), 0, 200), LevelFactor(-96));
  // At step 199 of 200, x = 0.995, so o + (1 - o) * 0.995 = 1 - (1 - o) / 200.
  EXPECT_DOUBLE_EQ(FadeGain(FadeDirection::In, true, LevelFactor(-96), 199, 200),
                   1 - (1 - LevelFactor(-96)) / 200);
  // Logarithmic: halfway between O and 1 at step sqrt(M) - 1.
  const double o = LevelFactor(-20);
  // log10(9 + 1) / log10(100) = 0.5.
  EXPECT_NEAR(FadeGain(FadeDirection::In, false, o, 9, 100), (o + 1) / 2, 1e-12);

  for (const bool in : {true, false}) {
    for (const bool linear : {true, false}) {
      SCOPED_TRACE(::testing::Message() << (in ? "in " : "out ") << (linear ? "linear" : "log"));
      const Samples samples(1200, 30000);
      Opened f(dir.File("fade.wav"), 1, 16, samples);
      ASSERT_EQ(ApplyFade(f.file, in ? FadeDirection::In : FadeDirection::Out, 1000, -96, linear, none, ui),
                RunStatus::Done);
      const std::vector<int> v = f.Values();
      // A 1000-frame fade in covers frames 0 to 999, and a fade out covers the last 1000 frames of
      // 1200, starting at 200.
      const std::int64_t start = in ? 0 : 200;
      for (std::int64_t i = 0; i < 1000; ++i) {
        // The gain changes every 5 frames, so 1000 frames make 200 steps, and each value is
        // truncated toward zero.
        const double gain = Reference(in, linear, -96, i / 5, 200);
        ASSERT_EQ(v[start + i], static_cast<int>(std::trunc(30000 * gain))) << i;
      }
      // The frames beyond the fade are untouched.
      EXPECT_EQ(v[in ? 1000 : 199], 30000);
    }
  }
}

TEST(Fades, ShortFadesLevelZeroAndEightBits) {
  ScratchDir dir;
  ScriptedUserInterface ui;
  NoProgress none;
  // 5 ms at 1000 Hz is 5 samples, applied over 10 (2 steps).
  EXPECT_EQ(FadeSamples(5, 1000), 5);
  Opened f(dir.File("short.wav"), 1, 16, Samples(20, 1000), 1000);
  ASSERT_EQ(ApplyFade(f.file, FadeDirection::In, 5, -96, true, none, ui), RunStatus::Done);
  std::vector<int> v = f.Values();
  EXPECT_EQ(v[4], static_cast<int>(std::trunc(1000 * LevelFactor(-96))));
  EXPECT_EQ(v[5], 500);
  EXPECT_EQ(v[9], 500);
  EXPECT_EQ(v[10], 1000);

  const Samples loud(500, -12345);
  Opened zero(dir.File("zero.wav"), 1, 16, loud);
  // Level 0 makes o = 1, so every gain is 1 and nothing changes.
  ASSERT_EQ(ApplyFade(zero.file, FadeDirection::Out, 400, 0, false, none, ui), RunStatus::Done);
  EXPECT_EQ(zero.Values(), std::vector<int>(500, -12345));

  Opened eight(dir.File("eight.wav"), 1, 8, Samples(20, Byte(228)));
  // Byte 228 is +100. The fade covers frames 10 to 19 in two 5-frame steps: step 0 keeps full
  // level, and the last frame gets step 1's gain.
  ASSERT_EQ(ApplyFade(eight.file, FadeDirection::Out, 10, -48, true, none, ui), RunStatus::Done);
  v = eight.Values();
  EXPECT_EQ(v[19], 128 + static_cast<int>(std::trunc(100 * Reference(false, true, -48, 1, 2))));
  EXPECT_EQ(v[10], 228);
  EXPECT_EQ(v[9], 228);
  // MaxFadeSamples is 20 seconds of frames at the given rate.
  EXPECT_EQ(MaxFadeSamples(44100), 882000);
  EXPECT_EQ(MaxFadeSamples(22050), 441000);
}

TEST(Fades, CrossfadeOverlapNearTheFileEnds) {
  // Cursor 3 frames from the start of file 2: only 3 frames before the cursors.
  CrossfadePlan p = PlanCrossfade(10000, 5000, 10000, 3, 1000);
  EXPECT_EQ(p.before, 3);
  EXPECT_EQ(p.after, 500);
  // In each plan the overlap is before + after + 1. Here it is 3 + 500 + 1, and it starts 3 frames
  // before each cursor.
  EXPECT_EQ(p.overlap, 504);
  EXPECT_EQ(p.start1, 4997);
  EXPECT_EQ(p.start2, 0);
  p = PlanCrossfade(1000, 998, 5000, 2500, 1000);
  EXPECT_EQ(p.before, 500);
  // Only one frame follows cursor 998 in a 1000-frame file, so after is limited to 1.
  EXPECT_EQ(p.after, 1);
  p = PlanCrossfade(1000, 500, 1000, 500, 4);  // below 10: h = 10
  EXPECT_EQ(p.overlap, 21);

  ScratchDir dir;
  ScriptedUserInterface ui;
  NoProgress none;
  Opened a(dir.File("a.wav"), 1, 16, Samples(100, 1000));
  Opened b(dir.File("b.wav"), 1, 16, Samples(100, -1000));
  WaveFile out;
  ASSERT_TRUE(out.Open(dir.File("x.wav"), kOpenCreateReadWrite));
  ASSERT_TRUE(out.SetHeader(WaveHeader::Pcm(1, 44100, 16)));
  out.SetConvert8(false);
  // Crossfade length 20 gives 10 frames on each side, but only 3 exist before cursor 3 in file 2.
  // That leaves 47 frames of file 1, an overlap of 14, and the 86 frames of file 2 from frame 14
  // onward.
  ASSERT_EQ(Crossfade(a.file, 50, b.file, 3, 20, true, out, none, ui), RunStatus::Done);
  ASSERT_TRUE(out.FlushHeader());
  // 47 frames of file 1, an overlap of 3 + 10 + 1 frames, then file 2 after frame 13.
  ASSERT_EQ(out.GetLength(), 47 + 14 + 86);
  Samples v(static_cast<std::size_t>(out.GetLength()));
  out.Seek(0, SeekOrigin::Begin);
  ASSERT_EQ(out.Read(v.data(), out.GetLength()), out.GetLength());
  EXPECT_EQ(v[46], 1000);
  EXPECT_EQ(v[47], 1000);  // step 0: file 1 whole, file 2 silent
  EXPECT_EQ(v[52], static_cast<int>(std::trunc(1000 * 0.5 - 1000 * 0.5)));  // step 1 of 2
  EXPECT_EQ(v[61], -1000);
}

TEST(Fades, RecordsOfFadeInAndFadeOut) {
  FadeDescriptor in(ToolCode::FadeIn, 1500, false, -40);
  ParameterRecord field{};
  in.WriteRecord(field);
  EXPECT_EQ(field[0], 0xDC);
  EXPECT_EQ(field[1], 0x05);
  EXPECT_EQ(field[4], 0);
  EXPECT_EQ(field[6], 0xD8);
  EXPECT_EQ(field[7], 0xFF);
  FadeDescriptor back(ToolCode::FadeIn);
  ASSERT_TRUE(back.ReadRecord(field));
  EXPECT_EQ(back.ParameterText(), "Fade type: logarithmic,\r\nFade time: 1500 ms,\r\nInitial level: -40 dB.");
  EXPECT_EQ(FadeDescriptor(ToolCode::FadeOut, 20, true, 0).ParameterText(),
            "Fade type: linear,\r\nFade time: 20 ms,\r\nFinal level: 0 dB.");
  EXPECT_EQ(back.Name(), "Fade In");
}

// A new output of the format, as the commands make it.
struct Output {
  Output(const std::string& path, WaveHeader format) {
    // dataSize is zeroed, so the new file starts with no frames, whatever format header is copied
    // in.
    format.dataSize = 0;
    EXPECT_TRUE(file.Open(path, kOpenCreateReadWrite));
    EXPECT_TRUE(file.SetHeader(format));
    file.SetConvert8(false);
  }
  std::vector<int> Values() {
    // The header is flushed first, so GetLength sees the frames written. An empty output skips
    // Read altogether.
    file.FlushHeader();
    const int bits = file.Header().bitsPerSample;
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(file.GetLength() * file.UnitSize()));
    file.Seek(0, SeekOrigin::Begin);
    if (!raw.empty()) file.Read(raw.data(), file.GetLength());
    std::vector<int> out;
    for (std::size_t i = 0; i < raw.size(); i += bits / 8) {
      out.push_back(bits == 8 ? raw[i] : static_cast<std::int16_t>(raw[i] | (raw[i + 1] << 8)));
    }
    return out;
  }
  WaveFile file;
};

TEST(CombineOperations, CompareWrapsAndCoversTheShorterFile) {
  ScratchDir dir;
  ScriptedUserInterface ui;
  NoProgress none;
  Opened a(dir.File("a.wav"), 1, 16, {32767, -32768, 5, 9});
  Opened same(dir.File("same.wav"), 1, 16, {32767, -32768, 5});
  Opened b(dir.File("b.wav"), 1, 16, {-1, 1, 5});
  Output zero(dir.File("z.wav"), a.file.Header());
  ASSERT_EQ(Compare(a.file, same.file, zero.file, none, ui), RunStatus::Done);
  EXPECT_EQ(zero.Values(), (std::vector<int>{0, 0, 0}));
  Output wrap(dir.File("w.wav"), a.file.Header());
  ASSERT_EQ(Compare(a.file, b.file, wrap.file, none, ui), RunStatus::Done);
  // Differences wrap instead of limiting: 32767 - (-1) = 32768 becomes -32768, and -32768 - 1
  // becomes 32767. The output has the 3 frames of the shorter file.
  EXPECT_EQ(wrap.Values(), (std::vector<int>{-32768, 32767, 0}));
  Opened e1(dir.File("e1.wav"), 2, 8, {Byte(10), Byte(200)});
  Opened e2(dir.File("e2.wav"), 2, 8, {Byte(10), Byte(20)});
  Output eight(dir.File("e.wav"), e1.file.Header());
  ASSERT_EQ(Compare(e1.file, e2.file, eight.file, none, ui), RunStatus::Done);
  // For 8-bit, (200 - 20 + 128) % 256 = 52. The stored byte difference wraps the same way.
  EXPECT_EQ(eight.Values(), (std::vector<int>{128, (200 - 20 + 128) % 256}));
  WaveHeader other = a.file.Header();
  other.samplesPerSec = 22050;
  EXPECT_STREQ(
      CompareRefusal(a.file.Header(), other),
      "The file type mismatch. The source file and the destination file differ in the sampling frequency.");
}

TEST(CombineOperations, MixWeightsInversionAndLimits) {
  ScratchDir dir;
  ScriptedUserInterface ui;
  NoProgress none;
  Opened a(dir.File("a.wav"), 1, 16, {1000, -30000, 30000, 7});
  Opened b(dir.File("b.wav"), 1, 16, {500, -30000, 30000, 8, 99});
  struct Case {
    int balance;
    bool invert1, invert2;
    std::vector<int> expected;
  };
  // Balance is the share of input 2: 50 gives (1000 + 500) / 2 = 750, and with input 1 inverted,
  // (-1000 + 500) / 2 = -250. Balance 100 with inversion gives -b. Only the 4 frames of the
  // shorter input are written.
  for (const Case& c :
       {Case{0, false, false, {1000, -30000, 30000, 7}}, Case{50, false, false, {750, -30000, 30000, 7}},
        Case{50, true, false, {-250, 0, 0, 0}}, Case{100, false, true, {-500, 30000, -30000, -8}}}) {
    SCOPED_TRACE(c.balance);
    Output out(dir.File("m.wav"), MixFormat(a.file, b.file));
    ASSERT_EQ(Mix(a.file, b.file, c.balance, c.invert1, c.invert2, out.file, none, ui), RunStatus::Done);
    EXPECT_EQ(out.Values(), c.expected);
  }
  // 8-bit, balance 0: input 1 again.
  Opened e1(dir.File("e1.wav"), 1, 8, {Byte(0), Byte(255), Byte(129)});
  Opened e2(dir.File("e2.wav"), 1, 8, {Byte(77), Byte(1), Byte(3)});
  Output eight(dir.File("e.wav"), MixFormat(e1.file, e2.file));
  ASSERT_EQ(Mix(e1.file, e2.file, 0, false, false, eight.file, none, ui), RunStatus::Done);
  EXPECT_EQ(eight.Values(), (std::vector<int>{0, 255, 129}));
  EXPECT_STREQ(MixRefusal(a.file.Header(), e1.file.Header()),
               "Input files differ in the sampling resolution.");
}

TEST(CombineOperations, SplitAndUniteRoundTrip) {
  ScratchDir dir;
  ScriptedUserInterface ui;
  NoProgress none;
  Samples stereo(2 * 20000);
  std::iota(stereo.begin(), stereo.end(), -20000);
  Opened in(dir.File("in.wav"), 2, 16, stereo);
  WaveHeader mono = in.file.Header();
  mono.channels = 1;
  mono.blockAlign = 2;
  mono.avgBytesPerSec /= 2;
  Output left(dir.File("l.wav"), mono);
  Output right(dir.File("r.wav"), mono);
  ASSERT_EQ(Split(in.file, left.file, right.file, none, ui), RunStatus::Done);
  left.file.FlushHeader();
  right.file.FlushHeader();
  // iota from -20000 puts -20000 in the first left sample and -19999 in the first right one.
  EXPECT_EQ(left.Values()[0], -20000);
  EXPECT_EQ(right.Values()[0], -19999);
  Output united(dir.File("u.wav"), UniteFormat(left.file, right.file));
  EXPECT_EQ(united.file.Header().channels, 2);
  ASSERT_EQ(Unite(left.file, right.file, united.file, none, ui), RunStatus::Done);
  EXPECT_EQ(united.Values(), std::vector<int>(stereo.begin(), stereo.end()));
  EXPECT_STREQ(UniteRefusal(in.file.Header(), mono), "Both input files must be  mono.");
  EXPECT_STREQ(UniteRefusal(mono, in.file.Header()), "Both input files must be mono.");
}

TEST(CombineOperations, SmartMuteFadesIntoTheBlockAndFindsZeroCrossings) {
  ScratchDir dir;
  ScriptedUserInterface ui;
  NoProgress none;
  // A fade longer than half the block uses half the block.
  EXPECT_EQ(SmartMuteFadeLength(1000, 100, 40), 20);
  EXPECT_EQ(SmartMuteFadeLength(1000, 10, 40), 10);
  Opened f(dir.File("s.wav"), 2, 16, Samples(2 * 60, 1000));
  // In the expected values, the left channel falls in quarter steps over frames 17 to 19, is 0
  // from frame 20 through 30, and rises again over frames 31 to 33. The right channel keeps 1000.
  SmartMuteParameters p{20, 30, 4, 0};
  ASSERT_EQ(SmartMute(f.file, p, none, ui), RunStatus::Done);
  const std::vector<int> v = f.Values();
  const std::vector<int> left = {1000, 1000, 750, 500, 250, 0, 0, 0};  // frames 15 .. 22 of the left channel
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(v[2 * (15 + i)], left[i]) << i;
  EXPECT_EQ(v[2 * 29], 0);
  EXPECT_EQ(v[2 * 30], 0);
  EXPECT_EQ(v[2 * 31], 250);
  EXPECT_EQ(v[2 * 34], 1000);
  EXPECT_EQ(v[2 * 25 + 1], 1000);  // the right channel is left alone

  Samples wave(100);
  // The waveform alternates +-100 outside frames 10 to 80 and holds 500 inside, so the nearest
  // sign changes around the block 40 to 50 lie at 8 and 82.
  for (int i = 0; i < 100; ++i)
    wave[i] = static_cast<std::int16_t>(i < 10 || i > 80 ? (i % 2 ? 100 : -100) : 500);
  Opened z(dir.File("z.wav"), 1, 16, wave);
  SmartMuteParameters block{40, 50, 0, 0};
  ASSERT_TRUE(AdjustBlockToZeroCrossings(z.file, block, ui));
  EXPECT_EQ(block.blockStart, 8);
  EXPECT_EQ(block.blockEnd, 82);
  Opened flat(dir.File("f.wav"), 1, 16, Samples(100, 300));
  SmartMuteParameters none2{40, 50, 0, 0};
  // A constant 300 has no zero crossing, so the adjustment fails with one message.
  EXPECT_FALSE(AdjustBlockToZeroCrossings(flat.file, none2, ui));
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(ui.errors[0], "Cannot find a zero value to the right and to the right of the selected block.");
}

// Wide samples keep their resolution through the same formulas: a 24-bit value with a fraction in
// 16-bit units is scaled, faded and mixed without being truncated to 16 bits.
TEST(WideSamples, LevelOperationsKeepTheFraction) {
  ScratchDir dir;
  ScriptedUserInterface ui;
  NoProgress none;
  const auto make = [&](const std::string& name, int bits, bool isFloat, const std::vector<float>& values) {
    WaveFile file(&ui);
    EXPECT_TRUE(file.Open(dir.File(name), kOpenCreateReadWrite));
    WaveHeader format = WaveHeader::Pcm(1, 44100, bits);
    if (isFloat) format.formatTag = WaveHeader::kFormatFloat;
    EXPECT_TRUE(file.SetHeader(format));
    EXPECT_EQ(file.WriteSamples(values.data(), static_cast<std::int64_t>(values.size())),
              static_cast<std::int64_t>(values.size()));
    EXPECT_TRUE(file.FlushHeader());
    file.Close();
  };
  const auto values = [&](const std::string& name) {
    WaveFile file(&ui);
    EXPECT_TRUE(file.Open(dir.File(name), kOpenRead));
    std::vector<float> out(static_cast<std::size_t>(file.GetLength()));
    file.ReadSamples(out.data(), file.GetLength());
    return out;
  };
  for (const auto& [bits, isFloat] : {std::pair{24, false}, std::pair{32, true}}) {
    SCOPED_TRACE(bits);
    const std::string name = "w" + std::to_string(bits) + ".wav";
    // Fractions such as 1.25 and -1000.5 would be lost if the samples were rounded to 16-bit
    // integers.
    make(name, bits, isFloat, {1.25F, -1000.5F, 0.75F, 20000.0F});
    {
      WaveFile file(&ui);
      ASSERT_TRUE(file.Open(dir.File(name), kOpenReadWrite));
      file.SetConvert8(false);
      // Doubling frames 0 to 2 gives 2.5, -2001 and 1.5, and the later reverse of frames 0 to 3
      // gives 20000, 1.5, -2001 and 2.5.
      ASSERT_EQ(ScaleRange(file, 0, 2, 2.0, none, ui), RunStatus::Done);
      EXPECT_EQ(FindPeak(file, 0, 3), 20000.0);
      ASSERT_EQ(ReverseRange(file, 0, 3, none, ui), RunStatus::Done);
    }
    EXPECT_EQ(values(name), (std::vector<float>{20000.0F, 1.5F, -2001.0F, 2.5F}));
    {
      WaveFile file(&ui);
      ASSERT_TRUE(file.Open(dir.File(name), kOpenReadWrite));
      file.SetConvert8(false);
      ASSERT_EQ(MuteRange(file, 0, 0, none, ui), RunStatus::Done);
    }
    // Muting frame 0 writes 0 in both the integer and the float format.
    EXPECT_EQ(values(name)[0], 0.0F);
  }
}

}  // namespace
}  // namespace velt
