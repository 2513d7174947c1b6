// Soundfiles as other programs write them, end to end through the velt program: metadata that must
// survive processing, the extensible format, transfers cut short, and refusals that say which file
// and why.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/riff_chunks.h"
#include "core/wave_file.h"
#include "testsupport/files.h"
#include "testsupport/programs.h"
#include "testsupport/signals.h"
#include "testsupport/soundfiles.h"

namespace velt {
namespace {

using Outcome = testing::ProgramOutcome;
using testing::Has;
using testing::PutId;
using testing::PutU32;
using testing::ScratchDir;
using Bytes = std::vector<std::uint8_t>;
using Chunk = std::pair<std::string, Bytes>;

// Runs the built program inside the scratch folder, with VELT_DATA_DIR pointing at its "data"
// subfolder; prefix is handed to RunProgram unchanged, and the refusal test below uses it for a
// setpriv command that drops root.
Outcome Velt(const ScratchDir& dir, const std::string& arguments, const std::string& prefix = "") {
  return testing::RunProgram(
      VELT_EXECUTABLE, arguments,
      {.folder = dir.path(), .environment = "VELT_DATA_DIR=" + dir.File("data"), .prefix = prefix});
}

// Walks the chunks that follow the 12-byte RIFF, size and WAVE header: each chunk is a 4-byte id,
// a little-endian 32-bit size, then the body, padded to an even length. For example, a 5-byte
// chunk at offset 12 moves at to 12 + 8 + 5 + 1 = 26. A chunk claiming more bytes than remain
// records a failure and ends the walk, and fewer than 8 trailing bytes are ignored.
std::vector<Chunk> ChunksOf(const Bytes& file) {
  std::vector<Chunk> chunks;
  std::size_t at = 12;
  while (at + 8 <= file.size()) {
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i)
      size |= std::uint32_t{file[at + 4 + i]} << (8 * i);
    if (at + 8 + size > file.size()) {
      ADD_FAILURE() << "a chunk runs past the end";
      break;
    }
    chunks.emplace_back(std::string(file.begin() + at, file.begin() + at + 4),
                        Bytes(file.begin() + at + 8, file.begin() + at + 8 + size));
    at += 8 + size + (size & 1);
  }
  return chunks;
}

// Does the inverse of ChunksOf: the RIFF size starts as 0 and is patched once every chunk is in,
// as the total length minus the 8 bytes of "RIFF" and the size itself. An odd body gets one zero
// pad byte that its own size field does not count.
Bytes FileOf(const std::vector<Chunk>& chunks) {
  Bytes f;
  PutId(f, "RIFF");
  PutU32(f, 0);
  PutId(f, "WAVE");
  for (const Chunk& c : chunks) {
    PutId(f, c.first.c_str());
    PutU32(f, static_cast<std::uint32_t>(c.second.size()));
    f.insert(f.end(), c.second.begin(), c.second.end());
    if (c.second.size() & 1) f.push_back(0);
  }
  const auto riff = static_cast<std::uint32_t>(f.size() - 8);
  for (int i = 0; i < 4; ++i)
    f[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
  return f;
}

// Returns the first chunk with this id, or nullptr; the pointer aims into the vector and stays
// valid only until the vector is changed.
const Chunk* Find(const std::vector<Chunk>& chunks, const std::string& id) {
  for (const Chunk& c : chunks) {
    if (c.first == id) return &c;
  }
  return nullptr;
}

// The command goes to sh -c as a single quoted argument; a nonzero status is recorded as a
// non-fatal failure, and the output is still returned so the test can go on.
std::string Shell(const std::string& command) {
  const Outcome outcome = testing::RunProgram("/bin/sh", "-c " + testing::Quoted(command));
  EXPECT_EQ(outcome.status, 0) << command << "\n" << outcome.out;
  return outcome.out;
}

// A broadcast-wave transfer as an archive's recorder leaves it: bext and LIST INFO written by
// ffmpeg, and a cue and a sampler chunk whose positions count frames of this file.
TEST(SoundfileInterop, BroadcastMetadataSurvivesDeclickAFilterAndResample) {
  if (!testing::HaveProgram("ffmpeg") || !testing::HaveProgram("ffprobe")) GTEST_SKIP() << "no ffmpeg";
  ScratchDir dir;
  Shell(
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i 'sine=f=440:d=2' -ac 2 -ar 44100 -c:a pcm_s16le "
      "-write_bext 1 -metadata title='Side A' -metadata artist='The Band' "
      "-metadata coding_history='A=ANALOGUE,M=stereo,T=Studer A80' -metadata time_reference=158760000 "
      "-metadata originator='Archive desk' " +
      dir.File("ff.wav"));
  // The chunks in the order ffmpeg wrote them; bext and LIST must be present because the
  // comparisons below are made against these copies.
  std::vector<Chunk> chunks = ChunksOf(testing::ReadBytes(dir.File("ff.wav")));
  ASSERT_NE(Find(chunks, "bext"), nullptr);
  ASSERT_NE(Find(chunks, "LIST"), nullptr);
  const Chunk cue{"cue ", Bytes{1,   0,   0, 0, 1, 0, 0, 0, 0x10, 0x27, 0,    0,    'd', 'a',
                                't', 'a', 0, 0, 0, 0, 0, 0, 0,    0,    0x10, 0x27, 0,   0}};
  const Chunk smpl{"smpl", Bytes(36, 0)};
  chunks.insert(chunks.end() - 1, {cue, smpl});
  testing::WriteBytes(dir.File("take.wav"), FileOf(chunks));
  // Taken only after the insert: inserting may reallocate the vector and would leave earlier
  // pointers dangling.
  const Chunk& bext = *Find(chunks, "bext");
  const Chunk& info = *Find(chunks, "LIST");

  struct Case {
    std::string command;
    std::string result;
    int rate;
    std::string history;    // the T= of the new line
    std::string parameter;  // one of the parameters it names
  };
  // Each command reads take.wav and writes a result; rate is the result's sample rate, which sets
  // the expected time reference and decides whether the cue and smpl chunks must survive.
  const Case cases[] = {
      {"declick take.wav clean.wav --threshold 6", "clean.wav", 44100, "T=velt declick ", " threshold=6 "},
      {"filter lowpass take.wav low.wav --cutoff 8000", "low.wav", 44100, "T=velt lowpass ", " cutoff=8000 "},
      {"resample take.wav r48.wav --rate 48000", "r48.wav", 48000, "T=velt resample ", " rate=48000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const Outcome run = Velt(dir, c.command);
    ASSERT_EQ(run.status, 0) << run.out;
    const std::vector<Chunk> result = ChunksOf(testing::ReadBytes(dir.File(c.result)));
    ASSERT_FALSE(result.empty());
    EXPECT_EQ(result.back().first, "data") << "the chunks come before the data";
    ASSERT_NE(Find(result, "LIST"), nullptr);
    EXPECT_EQ(*Find(result, "LIST"), info);
    const Chunk* out = Find(result, "bext");
    ASSERT_NE(out, nullptr);
    // The fixed part as it was but for the time reference, which counts samples at the new rate.
    Bytes fixed(bext.second.begin(), bext.second.begin() + kBextFixedSize);
    // The time reference counts samples, so it scales with the rate, in 64 bits because 158760000
    // × 48000 overflows 32. Worked: 158760000 / 44100 is 3600 s, and 3600 × 48000 gives 172800000
    // for the resampled file.
    const std::uint64_t reference = 158760000ull * static_cast<std::uint64_t>(c.rate) / 44100;
    // Writes the scaled reference little-endian into the 8 bytes at kBextTimeReferenceOffset of
    // the expected fixed part.
    for (int i = 0; i < 8; ++i)
      fixed[kBextTimeReferenceOffset + i] = static_cast<std::uint8_t>(reference >> (8 * i));
    EXPECT_EQ(Bytes(out->second.begin(), out->second.begin() + kBextFixedSize), fixed);
    // The coding history is everything after the fixed part of the bext chunk.
    const std::string history(out->second.begin() + kBextFixedSize, out->second.end());
    const std::string line = "A=PCM,F=" + std::to_string(c.rate) + ",W=16,M=stereo," + c.history;
    // rfind with position 0 is a starts-with test: the history must open with ffmpeg's original
    // line and its CRLF, immediately followed by the new line giving PCM, the result's rate, 16
    // bits, stereo and the velt tool.
    EXPECT_EQ(history.rfind("A=ANALOGUE,M=stereo,T=Studer A80\r\n" + line, 0), 0u) << history;
    EXPECT_NE(history.find(c.parameter), std::string::npos) << history;
    EXPECT_EQ(history.substr(history.size() - 2), "\r\n");
    // The first CRLF must also be the last one before the closing CRLF, so the history holds
    // exactly two CRLF-ended lines: the original one and the one added.
    EXPECT_EQ(history.find("\r\n"), history.rfind("\r\n", history.size() - 3)) << "exactly one line added";
    // The positions are kept where they still point at the same sound.
    const bool sameTimeline = c.rate == 44100;
    EXPECT_EQ(Find(result, "cue ") != nullptr, sameTimeline);
    EXPECT_EQ(Find(result, "smpl") != nullptr, sameTimeline);
    if (sameTimeline) {
      EXPECT_EQ(*Find(result, "cue "), cue);
      EXPECT_EQ(*Find(result, "smpl"), smpl);
    }
    // ffmpeg reads the result's metadata back.
    const std::string tags = Shell(
        "ffprobe -v error -show_entries format_tags=title,artist,coding_history,time_reference "
        "-of default=nw=1 " +
        dir.File(c.result));
    EXPECT_TRUE(tags.find("TAG:title=Side A") != std::string::npos) << tags;
    EXPECT_TRUE(tags.find("TAG:artist=The Band") != std::string::npos) << tags;
    // ffprobe must report the scaled reference, not the 158760000 ffmpeg wrote.
    EXPECT_TRUE(tags.find("TAG:time_reference=" + std::to_string(reference)) != std::string::npos) << tags;
    EXPECT_TRUE(tags.find(c.history) != std::string::npos) << tags;
  }
}

// Reads a 16-bit file through WaveFile: GetLength counts frames, so the buffer holds frames ×
// channels samples, and Read must return every frame it was asked for.
std::vector<std::int16_t> Samples(const std::string& path) {
  WaveFile file;
  EXPECT_TRUE(file.Open(path, kOpenRead)) << path;
  std::vector<std::int16_t> samples(static_cast<std::size_t>(file.GetLength() * file.Header().channels));
  EXPECT_EQ(file.Read(samples.data(), file.GetLength()), file.GetLength());
  return samples;
}

// Reinterprets a headerless file as 16-bit samples in host byte order; an odd trailing byte is
// dropped.
std::vector<std::int16_t> RawSamples(const std::string& path) {
  const Bytes bytes = testing::ReadBytes(path);
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

TEST(SoundfileInterop, ExtensibleFilesFromFfmpegReadAndProcessAndSoxReadsTheResult) {
  if (!testing::HaveProgram("ffmpeg") || !testing::HaveProgram("sox")) GTEST_SKIP() << "no ffmpeg or sox";
  ScratchDir dir;
  // Above 48 kHz ffmpeg writes 16-bit PCM in the extensible layout, as many recorders do.
  Shell(
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i 'sine=f=1000:d=1' -ac 2 -ar 96000 -c:a pcm_s16le " +
      dir.File("ext.wav"));
  const Bytes bytes = testing::ReadBytes(dir.File("ext.wav"));
  ASSERT_GE(bytes.size(), 24u);
  // With fmt as the first chunk, bytes 20 and 21 are its format tag; 0xFFFE is the extensible tag,
  // so the test stops if ffmpeg chose the plain layout.
  ASSERT_EQ(bytes[20] | (bytes[21] << 8), 0xFFFE) << "ffmpeg wrote the plain layout";
  Shell("ffmpeg -hide_banner -loglevel error -y -i " + dir.File("ext.wav") + " -f s16le " +
        dir.File("ext.raw"));
  // ffmpeg's own raw decode is the reference that Velt's reader must match sample for sample.
  EXPECT_EQ(Samples(dir.File("ext.wav")), RawSamples(dir.File("ext.raw")));

  const Outcome run = Velt(dir, "filter highpass ext.wav high.wav --cutoff 100");
  ASSERT_EQ(run.status, 0) << run.out;
  Shell("sox " + dir.File("high.wav") + " -t s16 " + dir.File("high.raw"));
  const std::vector<std::int16_t> result = Samples(dir.File("high.wav"));
  // One second at 96000 frames in two channels: the filter keeps the length.
  EXPECT_EQ(result.size(), 2u * 96000);
  EXPECT_EQ(result, RawSamples(dir.File("high.raw")));
}

// Every sample format both ways: what sox and ffmpeg write reads as the samples they decode, and
// what velt convert writes they decode as the samples Velt meant, in the plain and the extensible
// layout (sox writes wide files extensible, ffmpeg plain).
std::vector<float> DecodedBy(const std::string& command) {
  const std::string raw = command.substr(command.rfind(' ') + 1);
  Shell(command);
  const Bytes bytes = testing::ReadBytes(raw);
  std::vector<float> samples(bytes.size() / 4);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
  return samples;
}

// Dividing by 32768 puts Velt's values on the scale of the float output of sox and ffmpeg, which
// the zero tolerances below depend on.
std::vector<float> ReadByVelt(const std::string& path) {
  std::vector<float> samples = testing::ReadWaveSamples(path);
  for (float& v : samples)
    v /= 32768.0F;
  return samples;
}

// Compares by the worst absolute difference; sizes must match, and an empty pair fails because it
// would otherwise pass without checking anything.
void ExpectSameSamples(const std::vector<float>& a, const std::vector<float>& b, float tolerance) {
  ASSERT_EQ(a.size(), b.size());
  ASSERT_FALSE(a.empty());
  float worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    worst = std::max(worst, std::abs(a[i] - b[i]));
  EXPECT_LE(worst, tolerance);
}

TEST(SoundfileInterop, EverySampleFormatRoundTripsThroughSoxAndFfmpeg) {
  if (!testing::HaveProgram("ffmpeg") || !testing::HaveProgram("sox")) GTEST_SKIP() << "no ffmpeg or sox";
  ScratchDir dir;
  struct Case {
    const char* sox;     // sox's encoding options
    const char* ffmpeg;  // ffmpeg's codec
    const char* bits;    // velt convert --bits, empty: not offered
    float tolerance;     // 32-bit words reach float through a rounding of their own in each program
  };
  // Only the 32-bit integer case allows a difference, because each program rounds those words to
  // float in its own way; 8-bit has no velt convert case.
  const Case cases[] = {
      {"-b 8 -e unsigned-integer", "pcm_u8", "", 0},
      {"-b 16 -e signed-integer", "pcm_s16le", "16", 0},
      {"-b 24 -e signed-integer", "pcm_s24le", "24", 0},
      {"-b 32 -e signed-integer", "pcm_s32le", "32", 6e-8F},
      {"-b 32 -e floating-point", "pcm_f32le", "float", 0},
  };
  // A source finer than every word, so that each keeps what it can: a float of two tones.
  Shell("sox -D -n -b 32 -e floating-point -c 2 -r 96000 " + dir.File("src.wav") +
        " synth 0.2 sine 997 sine 3001 gain -2");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ffmpeg);
    const std::string fromSox = dir.File(std::string("sox-") + c.ffmpeg + ".wav");
    const std::string fromFfmpeg = dir.File(std::string("ff-") + c.ffmpeg + ".wav");
    Shell("sox -D " + dir.File("src.wav") + " " + c.sox + " " + fromSox);
    Shell("ffmpeg -hide_banner -loglevel error -y -i " + dir.File("src.wav") + " -c:a " + c.ffmpeg + " " +
          fromFfmpeg);
    ExpectSameSamples(ReadByVelt(fromSox), DecodedBy("sox " + fromSox + " -t f32 " + dir.File("s.f32")),
                      c.tolerance);
    ExpectSameSamples(ReadByVelt(fromFfmpeg),
                      DecodedBy("ffmpeg -hide_banner -loglevel error -y -i " + fromFfmpeg + " -f f32le " +
                                dir.File("f.f32")),
                      c.tolerance);
    // An empty bits string skips the velt convert half for this format.
    if (*c.bits == 0) continue;
    // Velt's own file of this format, made without dither from the float source (a float file from the
    // 24-bit one: the float source is float already), read back by both.
    const bool toFloat = std::string(c.bits) == "float";
    const std::string from = toFloat ? dir.File("sox-pcm_s24le.wav") : dir.File("src.wav");
    const std::string mine = dir.File(std::string("velt-") + c.bits + ".wav");
    const Outcome run = Velt(dir, "convert " + from + " " + mine + " --bits " + c.bits + " --dither none");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::vector<float> meant = ReadByVelt(mine);
    ExpectSameSamples(meant, DecodedBy("sox " + mine + " -t f32 " + dir.File("m.f32")), c.tolerance);
    ExpectSameSamples(
        meant,
        DecodedBy("ffmpeg -hide_banner -loglevel error -y -i " + mine + " -f f32le " + dir.File("n.f32")),
        c.tolerance);
    // And it holds the source to the word's precision.
    const float step = std::string(c.bits) == "16"   ? 1.0F / 32768
                       : std::string(c.bits) == "24" ? 1.0F / 8388608
                                                     : 0;
    // Without dither, rounding to a word of step s moves a sample by at most s/2: for 16 bits,
    // 1/32768 / 2 ≈ 1.5e-5. The 32-bit and float cases have step 0 and leave only the 1e-9 margin.
    ExpectSameSamples(meant, ReadByVelt(from), step / 2 + 1e-9F);
  }
}

TEST(SoundfileInterop, ACutShortTransferIsProcessedWholeWithAWarning) {
  ScratchDir dir;
  // Three seconds of 16-bit stereo: 132300 frames of 4 bytes each.
  const std::vector<std::int16_t> samples = testing::Sine(3 * 44100, 2, 440, 44100, 9000);
  Bytes cut = testing::CanonicalWave(2, 44100, 16, samples);
  // 44 header bytes, 88200 whole frames of 4 bytes, then 2 bytes of a 4-byte frame: the data size
  // still promises 132300 frames.
  cut.resize(44 + 2 * 44100 * 4 + 2);  // two seconds and half a frame of three
  testing::WriteBytes(dir.File("cut.wav"), cut);

  const Outcome run = Velt(dir, "filter lowpass cut.wav low.wav --cutoff 15000");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(
      Has(run, "cut.wav is cut short: its data chunk promises 132300 frames but the file holds 88200."))
      << run.out;
  // find equal to rfind means the warning appears once; Has above shows that it appears at all.
  EXPECT_EQ(run.out.find("is cut short"), run.out.rfind("is cut short")) << "told once, not at every open";
  WaveFile result;
  ASSERT_TRUE(result.Open(dir.File("low.wav"), kOpenRead));
  EXPECT_FALSE(result.Truncated());
  EXPECT_EQ(result.GetLength(), 88200);
  // The result is a canonical 44-byte header plus the 88200 whole frames; the half frame is not
  // written.
  EXPECT_EQ(testing::FileSize(dir.File("low.wav")), 44 + 88200 * 4);
  EXPECT_EQ(testing::ReadBytes(dir.File("cut.wav")), cut) << "the source stays as it was";
  if (testing::HaveProgram("sox")) {
    // sox reads what is there too, and agrees on every sample.
    Shell("sox " + dir.File("cut.wav") + " -t s16 " + dir.File("cut.raw") + " 2>/dev/null");
    // 176400 samples are the 88200 whole frames in two channels.
    EXPECT_EQ(RawSamples(dir.File("cut.raw")),
              std::vector<std::int16_t>(samples.begin(), samples.begin() + 176400));
  }
}

TEST(SoundfileInterop, EveryRefusalNamesTheFileAndTheReason) {
  ScratchDir dir;
  testing::WriteCanonicalWave(dir.File("take.wav"), 2, 44100, 16, testing::Sine(44100, 2, 440, 44100, 5000));
  testing::WriteCanonicalWave(dir.File("copy.wav"), 2, 44100, 16, testing::Sine(44100, 2, 440, 44100, 5000));
  // song.wav and notes.wav carry content that is not a WAVE file under a .wav name, so each
  // refusal must come from what the file holds.
  Bytes mp3 = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 100; ++i)
    mp3.insert(mp3.end(), {0xFF, 0xFB, 0x90, 0x64});
  testing::WriteBytes(dir.File("song.wav"), mp3);
  testing::WriteBytes(dir.File("notes.wav"),
                      Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'});
  const bool sox = testing::HaveProgram("sox");
  // Only sox makes the 64-bit float file, so the case that needs it is skipped without sox.
  if (sox)
    Shell("sox -n -b 64 -e floating-point -c 2 -r 48000 " + dir.File("deep.wav") + " synth 0.5 sine 440");

  struct Case {
    std::string command;
    std::string message;
    bool needsSox = false;
  };
  const Case cases[] = {
      {"filter lowpass deep.wav",
       "deep.wav: 64-bit floating-point samples; Velt reads 8-, 16-, 24- and 32-bit PCM and 32-bit float",
       true},
      {"declick song.wav",
       "Couldn't read the header of the file song.wav: not a RIFF WAVE file (it looks like "
       "MPEG audio, an MP3 file)."},
      {"resample notes.wav --rate 22050",
       "Couldn't read the header of the file notes.wav: not a RIFF WAVE file."},
      {"dedurev --det none.det take.wav copy.wav", "none.det: The specified file does not exist."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    if (c.needsSox && !sox) continue;
    const Outcome run = Velt(dir, c.command);
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(Has(run, c.message)) << run.out;
    // No "%s" may be left in the output, which would show a message whose placeholder was never
    // filled.
    EXPECT_FALSE(Has(run, "%s")) << run.out;
  }

  // A read-only folder with a file nobody may read; root reads anything, so the run drops to "nobody".
  ASSERT_EQ(::mkdir(dir.File("shelf").c_str(), 0755), 0);
  testing::WriteCanonicalWave(dir.File("shelf/ZUDOR.WAV"), 1, 22050, 16, std::vector<std::int16_t>(22050, 0));
  // The data folder is made writable by everyone so the dropped user can still use VELT_DATA_DIR;
  // chmod follows mkdir because the umask can clear bits that mkdir asked for.
  ASSERT_EQ(::mkdir(dir.File("data").c_str(), 0777), 0);
  ASSERT_EQ(::chmod(dir.File("data").c_str(), 0777), 0);
  // The scratch folder must be traversable by the dropped user, or the refusal would come from the
  // folder and not from the file.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  // Mode 0 makes the soundfile unreadable, and the read-only shelf keeps it that way; the shelf is
  // made writable again at the end of the test.
  ASSERT_EQ(::chmod(dir.File("shelf/ZUDOR.WAV").c_str(), 0), 0);
  ASSERT_EQ(::chmod(dir.File("shelf").c_str(), 0555), 0);
  std::string prefix;
  // Root ignores mode bits, so when the test runs as root the program runs as uid and gid 65534
  // with no supplementary groups.
  if (::geteuid() == 0) {
    if (!testing::HaveProgram("setpriv")) GTEST_SKIP() << "no setpriv to drop root";
    prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  const Outcome locked = Velt(dir, "declick shelf/ZUDOR.WAV " + dir.File("out.wav"), prefix);
  EXPECT_NE(locked.status, 0);
  EXPECT_TRUE(Has(locked, "Couldn't open a file shelf/ZUDOR.WAV. Permission denied.")) << locked.out;
  ::chmod(dir.File("shelf").c_str(), 0755);
}

}  // namespace
}  // namespace velt
