/*
 * Checks how WaveFile reads and changes RIFF WAVE files, mostly against files assembled byte by
 * byte. PutFmt, PutChunk and FixRiffSize build little-endian chunks. HeaderCases pairs each built
 * file with whether it opens, and with either its data offset or the end of its refusal. Further
 * cases cover 8-bit samples shown as 16-bit, growth settled by FlushHeader, deleted and inserted
 * frames, chunks after the data, header patches in place, and created, truncated, raw and
 * full-disk files. Agreement with sox and ffmpeg is checked when they are installed.
 */
#include "core/wave_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/texts.h"
#include "testsupport/fault_injection.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"
#include "testsupport/signals.h"

namespace velt {
namespace {

using testing::PutId;
using testing::PutU16;
using testing::PutU32;
using testing::ReadBytes;
using testing::ScratchDir;
using testing::ScriptedUserInterface;
using Bytes = std::vector<std::uint8_t>;

// Writes the id and the declared size, which need not match what follows. Then come the 16 body
// bytes of the standard fields, and zeros up to the declared size, capped at 64 bytes. The byte
// rate is derived as rate × align, for example 44100 × 4 = 176400. Size 16 gives the canonical
// 24-byte chunk; size 18 adds two zero bytes.
void PutFmt(Bytes& out, std::uint32_t size, int tag, int channels, int rate, int align, int bits) {
  PutId(out, "fmt ");
  PutU32(out, size);
  PutU16(out, static_cast<std::uint16_t>(tag));
  PutU16(out, static_cast<std::uint16_t>(channels));
  PutU32(out, static_cast<std::uint32_t>(rate));
  PutU32(out, static_cast<std::uint32_t>(rate * align));
  PutU16(out, static_cast<std::uint16_t>(align));
  PutU16(out, static_cast<std::uint16_t>(bits));
  for (std::uint32_t i = 16; i < size && i < 64; ++i)
    out.push_back(0);
}

// The size field counts the body only. A pad byte after an odd body keeps the next chunk on an
// even offset, and pad=false leaves it out to build files that break that rule.
void PutChunk(Bytes& out, const char* id, const Bytes& body, bool pad = true) {
  PutId(out, id);
  PutU32(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  if (pad && (body.size() & 1)) out.push_back(0);
}

// The RIFF size excludes the 8 bytes of the RIFF id and of the size itself, so this must run after
// the last chunk is appended.
void FixRiffSize(Bytes& file) {
  const auto size = static_cast<std::uint32_t>(file.size() - 8);
  for (int i = 0; i < 4; ++i)
    file[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
}

// 16-bit stereo frames 0..n-1 with left = i, right = -i.
Bytes StereoRamp(int frames) {
  Bytes data;
  for (int i = 0; i < frames; ++i) {
    PutU16(data, static_cast<std::uint16_t>(i));
    // Casting -i to 16 bits wraps it to its two's complement, so reading it back as int16 gives
    // -i; frame i starts at byte 4 × i.
    PutU16(data, static_cast<std::uint16_t>(-i));
  }
  return data;
}

std::vector<std::int16_t> ReadAll(WaveFile& file) {
  const std::int64_t frames = file.GetLength();
  // Sizes the buffer for every frame and seeks to the start first, so the result does not depend
  // on where the file was left.
  std::vector<std::int16_t> samples(static_cast<std::size_t>(frames * file.Header().channels));
  file.Seek(0, SeekOrigin::Begin);
  EXPECT_EQ(file.Read(samples.data(), frames), frames);
  return samples;
}

TEST(WaveFile, CanonicalFileOpensWithTheDataAfterTheHeader) {
  ScratchDir dir;
  const auto samples = testing::Sine(1000, 2, 440, 44100, 10000);
  testing::WriteCanonicalWave(dir.File("a.wav"), 2, 44100, 16, samples);
  WaveFile file;
  ASSERT_TRUE(file.Open(dir.File("a.wav"), kOpenRead));
  // 12 bytes of RIFF header, 24 of fmt chunk and 8 of data chunk header put the samples at 44;
  // UnitSize 4 is 2 channels × 2 bytes.
  EXPECT_EQ(file.DataOffset(), 44);
  EXPECT_FALSE(file.HasTrailingChunks());
  EXPECT_EQ(file.GetLength(), 1000);
  EXPECT_EQ(file.UnitSize(), 4);
  EXPECT_EQ(file.TypeTag(), 'W');
  EXPECT_EQ(ReadAll(file), samples);
}

struct HeaderCase {
  const char* name;
  std::function<Bytes()> build;
  bool opens;
  std::int64_t dataOffset = 0;  // checked when it opens
  const char* reason = "";      // the end of the refusal when it does not
};

// Builds the RIFF, fmt (16-byte body, stereo, 44100 Hz, 16 bits) and data chunks, with extra
// chunks placed by the two callbacks; data always comes last.
Bytes WithChunksAround(const std::function<void(Bytes&)>& beforeFmt,
                       const std::function<void(Bytes&)>& beforeData, const Bytes& data) {
  Bytes f;
  PutId(f, "RIFF");
  PutU32(f, 0);
  PutId(f, "WAVE");
  beforeFmt(f);
  PutFmt(f, 16, 1, 2, 44100, 4, 16);
  beforeData(f);
  PutChunk(f, "data", data);
  FixRiffSize(f);
  return f;
}

const auto kNothing = [](Bytes&) {};

// In the canonical file the patches below land on fixed offsets: the RIFF size at 4 to 7, the fmt
// size at 16 to 19, the format tag at 20, channels at 22, the rate at 24 to 27, the block align at
// 32 and bits at 34. Each expected data offset sums the chunks before the samples. For example, 12
// + (8 + 26) + 24 + 8 = 78 when a 26-byte LIST comes first.
std::vector<HeaderCase> HeaderCases() {
  const Bytes data = StereoRamp(10);
  // Builds the canonical file with 10 stereo ramp frames, then applies one patch to it.
  auto canonicalWith = [data](std::function<void(Bytes&)> patch) {
    return [data, patch] {
      Bytes f = WithChunksAround(kNothing, kNothing, data);
      patch(f);
      return f;
    };
  };
  return {
      {"LIST before fmt",
       [data] {
         return WithChunksAround([](Bytes& f) { PutChunk(f, "LIST", Bytes(26, 'x')); }, kNothing, data);
       },
       true, 12 + 34 + 24 + 8},
      {"LIST between fmt and data",
       [data] {
         return WithChunksAround(
             kNothing, [](Bytes& f) { PutChunk(f, "LIST", Bytes(30, 'y')); }, data);
       },
       true, 12 + 24 + 38 + 8},
      {"fmt of 18 bytes",
       [data] {
         Bytes f;
         PutId(f, "RIFF");
         PutU32(f, 0);
         PutId(f, "WAVE");
         PutFmt(f, 18, 1, 2, 44100, 4, 16);
         PutChunk(f, "data", data);
         FixRiffSize(f);
         return f;
       },
       true, 12 + 26 + 8},
      {"odd chunk with its pad byte",
       [data] {
         return WithChunksAround(
             kNothing, [](Bytes& f) { PutChunk(f, "junk", Bytes(7, 1), true); }, data);
       },
       true, 12 + 24 + 16 + 8},
      {"odd chunk without a pad byte",
       [data] {
         // The data chunk header then sits at the odd offset 12 + 24 + 15 = 51, and the reader
         // must still find it there.
         return WithChunksAround(
             kNothing, [](Bytes& f) { PutChunk(f, "junk", Bytes(7, 1), false); }, data);
       },
       true, 12 + 24 + 15 + 8},
      {"formatTag 13 reads like PCM", canonicalWith([](Bytes& f) { f[20] = 13; }), true, 44},
      {"formatTag 3", canonicalWith([](Bytes& f) { f[20] = 3; }), false, 0,
       "16-bit floating-point samples; Velt reads 8-, 16-, 24- and 32-bit PCM and 32-bit float."},
      {"formatTag 0x55", canonicalWith([](Bytes& f) { f[20] = 0x55; }), false, 0,
       "compressed audio (format 0x0055); Velt reads PCM and float."},
      {"shorter than 12 bytes", [] { return Bytes{'R', 'I', 'F', 'F', 0, 0}; }, false, 0,
       "not a RIFF WAVE file."},
      {"empty", [] { return Bytes{}; }, false, 0, "the file is empty."},
      {"an MP3 renamed", [] { return Bytes{'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0x21, 0xFF, 0xFB, 0x90, 0x64}; },
       false, 0, "not a RIFF WAVE file (it looks like MPEG audio, an MP3 file)."},
      {"bare MPEG frames", [] { return Bytes(600, 0xFF); }, false, 0,
       "not a RIFF WAVE file (it looks like MPEG audio, an MP3 file)."},
      {"RF64", canonicalWith([](Bytes& f) { std::memcpy(f.data(), "RF64", 4); }), false, 0,
       "an RF64 file; Velt reads RIFF WAVE files."},
      {"not WAVE", canonicalWith([](Bytes& f) { f[8] = 'A'; }), false, 0, "not a RIFF WAVE file."},
      {"header cut inside fmt",
       [data] {
         Bytes f = WithChunksAround(kNothing, kNothing, data);
         f.resize(30);
         return f;
       },
       false, 0, "the file ends inside its \"fmt \" chunk."},
      {"a chunk before the data runs past the end",
       [data] {
         return WithChunksAround(
             kNothing,
             [](Bytes& f) {
               PutChunk(f, "LIST", Bytes(30, 'y'));
               // The LIST size field starts 34 bytes from the end (4 size bytes and 30 body
               // bytes). Setting its low byte to 0x7F makes the chunk claim 127 bytes, more than
               // the 78 left in the file.
               f[f.size() - 34] = 0x7F;
             },
             data);
       },
       false, 0, "the file ends inside its \"LIST\" chunk."},
      {"no data chunk",
       [] {
         Bytes f;
         PutId(f, "RIFF");
         PutU32(f, 0);
         PutId(f, "WAVE");
         PutFmt(f, 16, 1, 2, 44100, 4, 16);
         FixRiffSize(f);
         return f;
       },
       false, 0, "it has no data chunk."},
      {"riffSize past the end (a pad byte counted but never written)",
       canonicalWith([](Bytes& f) { f[4] += 2; }), true, 44},
      {"riffSize 0xFFFFFFFF of a recorder that stopped",
       canonicalWith([](Bytes& f) { f[4] = f[5] = f[6] = f[7] = 0xFF; }), true, 44},
      {"riffSize shorter than the data", canonicalWith([](Bytes& f) { f[4] -= 8; }), false, 0,
       "its RIFF size (68) ends before its data chunk does."},
      {"riffSize below 4", canonicalWith([](Bytes& f) {
         // The canonical RIFF size is 84 - 8 = 76. The cases above therefore give 78, past the end
         // yet accepted, and 68, ending before the data does.
         f[4] = 3;
         f[5] = 0;
       }),
       false, 0, "its RIFF size (3) is damaged."},
      {"blockAlign 0", canonicalWith([](Bytes& f) { f[32] = 0; }), false, 0,
       "a block align of 0 for 2 channels of 16 bits."},
      {"blockAlign not channels x bits / 8", canonicalWith([](Bytes& f) { f[32] = 3; }), false, 0,
       "a block align of 3 for 2 channels of 16 bits."},
      {"blockAlign -4", canonicalWith([](Bytes& f) {
         // Fields are read as signed 16-bit values, so 0xFFFC is reported as -4 and channels of
         // 0xFFFF as -1.
         f[32] = 0xFC;
         f[33] = 0xFF;
       }),
       false, 0, "a block align of -4 for 2 channels of 16 bits."},
      {"zero channels", canonicalWith([](Bytes& f) { f[22] = 0; }), false, 0, "0 channels."},
      {"-1 channels", canonicalWith([](Bytes& f) { f[22] = f[23] = 0xFF; }), false, 0, "-1 channels."},
      {"32767 channels", canonicalWith([](Bytes& f) {
         // The refusal names the block align: 32767 channels of 16 bits would need 65534, not 4.
         f[22] = 0xFF;
         f[23] = 0x7F;
       }),
       false, 0, "a block align of 4 for 32767 channels of 16 bits."},
      {"0 bits", canonicalWith([](Bytes& f) { f[34] = 0; }), false, 0,
       "0-bit samples; Velt reads 8-, 16-, 24- and 32-bit PCM and 32-bit float."},
      {"32767 bits", canonicalWith([](Bytes& f) {
         f[34] = 0xFF;
         f[35] = 0x7F;
       }),
       false, 0, "32767-bit samples; Velt reads 8-, 16-, 24- and 32-bit PCM and 32-bit float."},
      {"zero rate", canonicalWith([](Bytes& f) { f[24] = f[25] = 0; }), false, 0,
       "a rate of 0 Hz; Velt reads 1 to 384000 Hz."},
      {"rate 2147483647", canonicalWith([](Bytes& f) {
         // The rate is read as a signed 32-bit value. In the next case, setting the top byte of
         // 44100 (0x0000AC44) to 0x80 gives -2147483648 + 44100 = -2147439548.
         f[24] = f[25] = f[26] = 0xFF;
         f[27] = 0x7F;
       }),
       false, 0, "a rate of 2147483647 Hz; Velt reads 1 to 384000 Hz."},
      {"negative rate", canonicalWith([](Bytes& f) { f[27] = 0x80; }), false, 0,
       "a rate of -2147439548 Hz; Velt reads 1 to 384000 Hz."},
      {"fmt of 4 GB", canonicalWith([](Bytes& f) { f[16] = f[17] = f[18] = f[19] = 0xFF; }), false, 0,
       "the file ends inside its \"fmt \" chunk."},
      {"fmt shorter than 16", canonicalWith([](Bytes& f) { f[16] = 14; }), false, 0,
       "its format chunk is only 14 bytes long."},
  };
}

TEST(WaveFile, HeaderReadingAcceptsWhatIsSoundAndRefusesTheRest) {
  ScratchDir dir;
  // A case that opens must also give 10 frames, end on the frame 9 and -9, and report nothing. A
  // refused case must give exactly one message, built from kCouldntReadHeader, the path and the
  // reason, and leave no open file.
  for (const HeaderCase& c : HeaderCases()) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("h.wav");
    testing::WriteBytes(path, c.build());
    ScriptedUserInterface ui;
    WaveFile file(&ui);
    ASSERT_EQ(file.Open(path, kOpenRead), c.opens);
    if (c.opens) {
      EXPECT_EQ(file.DataOffset(), c.dataOffset);
      EXPECT_EQ(file.GetLength(), 10);
      const auto samples = ReadAll(file);
      EXPECT_EQ(samples[18], 9);
      EXPECT_EQ(samples[19], -9);
      EXPECT_TRUE(ui.errors.empty());
    } else {
      ASSERT_EQ(ui.errors.size(), 1u);
      EXPECT_EQ(ui.errors[0], std::string(text::kCouldntReadHeader) + " " + path + ": " + c.reason);
      EXPECT_FALSE(file.IsOpen());
    }
  }
}

TEST(WaveFile, EightBitSamplesArePresentedAsSixteenBit) {
  ScratchDir dir;
  const std::string path = dir.File("e.wav");
  Bytes f;
  PutId(f, "RIFF");
  PutU32(f, 0);
  PutId(f, "WAVE");
  PutFmt(f, 16, 1, 1, 8000, 1, 8);
  PutChunk(f, "data", Bytes{0, 128, 255, 1});
  FixRiffSize(f);
  testing::WriteBytes(path, f);

  WaveFile file;
  ASSERT_TRUE(file.Open(path, kOpenReadWrite));
  EXPECT_EQ(file.UnitSize(), 2);
  // Each unsigned byte b is read as (b - 128) × 256, so 0, 128, 255 and 1 give -32768, 0, 32512
  // and -32512. Writing divides by 256 toward zero and adds 128: -1 and 255 both become 128, 32767
  // becomes 255 and -32768 becomes 0.
  std::int16_t got[4];
  ASSERT_EQ(file.Read(got, 4), 4);
  EXPECT_EQ(got[0], -32768);
  EXPECT_EQ(got[1], 0);
  EXPECT_EQ(got[2], 32512);
  EXPECT_EQ(got[3], -32512);

  const std::int16_t put[4] = {-1, 32767, -32768, 255};
  file.Seek(0, SeekOrigin::Begin);
  ASSERT_EQ(file.Write(put, 4), 4);
  ASSERT_TRUE(file.FlushHeader());
  file.Close();
  const Bytes after = ReadBytes(path);
  // Four data bytes make an even chunk with no pad, so they are the last four bytes of the file.
  EXPECT_EQ(Bytes(after.end() - 4, after.end()), (Bytes{128, 255, 0, 128}));
}

TEST(WaveFile, WritingPastTheEndIsSettledByFlushHeader) {
  ScratchDir dir;
  const std::string path = dir.File("g.wav");
  testing::WriteCanonicalWave(path, 2, 44100, 16, testing::Sine(50, 2, 1000, 44100, 1000));
  WaveFile file;
  ASSERT_TRUE(file.Open(path, kOpenReadWrite));
  const auto more = testing::Sine(100, 2, 500, 44100, 2000);
  file.Seek(0, SeekOrigin::End);
  ASSERT_EQ(file.Write(more.data(), 100), 100);
  // The appended frames count at once; the header's sizes are settled by FlushHeader.
  EXPECT_EQ(file.GetLength(), 150);
  ASSERT_TRUE(file.FlushHeader());
  file.Close();

  const Bytes bytes = ReadBytes(path);
  WaveHeader header;
  ASSERT_TRUE(WaveHeader::Decode(bytes, header));
  // 100 frames appended to 50 give 150 × 4 = 600 data bytes, a 644-byte file and a RIFF size of
  // 636.
  EXPECT_EQ(header.riffSize, static_cast<std::int32_t>(bytes.size() - 8));
  EXPECT_EQ(header.dataSize, static_cast<std::int32_t>(bytes.size() - 44));
  EXPECT_EQ(header.dataSize, 600);
}

TEST(WaveFile, DeletingAndInsertingFramesKeepsTheHeaderRight) {
  ScratchDir dir;
  const std::string path = dir.File("d.wav");
  Bytes f;
  PutId(f, "RIFF");
  PutU32(f, 0);
  PutId(f, "WAVE");
  PutFmt(f, 16, 1, 2, 44100, 4, 16);
  PutChunk(f, "data", StereoRamp(1000));
  FixRiffSize(f);
  testing::WriteBytes(path, f);

  WaveFile file;
  ASSERT_TRUE(file.Open(path, kOpenReadWrite));
  // Deleting frames 100 to 399 shrinks the file itself and moves old frame 400 to position 100.
  ASSERT_TRUE(file.DeleteFrames(100, 300));
  EXPECT_EQ(testing::FileSize(path), 44 + 700 * 4);
  EXPECT_EQ(file.GetLength(), 700);
  auto samples = ReadAll(file);
  EXPECT_EQ(samples[2 * 99], 99);
  EXPECT_EQ(samples[2 * 100], 400);

  ASSERT_TRUE(file.InsertFrames(100, 300));
  file.Seek(100, SeekOrigin::Begin);
  const Bytes ramp = StereoRamp(1000);
  // Byte 400 of the ramp is frame 100, so frames 100 to 399 fill the gap and the file must match
  // the original byte for byte.
  ASSERT_EQ(file.Write(ramp.data() + 400, 300), 300);
  ASSERT_TRUE(file.FlushHeader());
  file.Close();
  EXPECT_EQ(ReadBytes(path), f);
}

Bytes WithTrailingChunk(int bits, int channels, const Bytes& data) {
  Bytes f;
  PutId(f, "RIFF");
  PutU32(f, 0);
  PutId(f, "WAVE");
  PutFmt(f, 16, 1, channels, 8000, channels * bits / 8, bits);
  PutChunk(f, "data", data);
  PutChunk(f, "id3 ", Bytes{'t', 'a', 'g', 's', '!'});
  FixRiffSize(f);
  return f;
}

TEST(WaveFile, TrailingChunksSurviveWritesPastTheDataChunk) {
  ScratchDir dir;
  const std::string path = dir.File("t.wav");
  const Bytes data = StereoRamp(10);
  const Bytes original = WithTrailingChunk(16, 2, data);
  testing::WriteBytes(path, original);

  WaveFile file;
  ASSERT_TRUE(file.Open(path, kOpenReadWrite));
  ASSERT_TRUE(file.HasTrailingChunks());
  std::int16_t buffer[40];
  EXPECT_EQ(file.Read(buffer, 20), 10) << "reads stop at the end of the data chunk";

  file.Seek(8, SeekOrigin::Begin);
  const Bytes more = StereoRamp(20);
  // Bytes 32 to 79 of the 20-frame ramp are frames 8 to 19. Two of them overwrite the end of the
  // data and ten extend it, and the id3 chunk must still follow the grown data.
  ASSERT_EQ(file.Write(more.data() + 32, 12), 12);
  ASSERT_TRUE(file.FlushHeader());
  file.Close();

  Bytes expectedData = data;
  expectedData.resize(32);
  expectedData.insert(expectedData.end(), more.begin() + 32, more.begin() + 80);
  EXPECT_EQ(ReadBytes(path), WithTrailingChunk(16, 2, expectedData));
}

TEST(WaveFile, TrailingChunksStayOnAnEvenOffsetWhenEightBitDataGrowsByOddCounts) {
  ScratchDir dir;
  const std::string path = dir.File("o.wav");
  testing::WriteBytes(path, WithTrailingChunk(8, 1, Bytes{1, 2, 3}));  // odd data, padded
  WaveFile file;
  // Unconverted, each frame is one raw byte, so the data length changes by one byte per write.
  file.SetConvert8(false);
  ASSERT_TRUE(file.Open(path, kOpenReadWrite));
  file.Seek(0, SeekOrigin::End);
  const std::uint8_t four[1] = {4};
  ASSERT_EQ(file.Write(four, 1), 1);  // now even: the pad goes
  EXPECT_EQ(ReadBytes(path), WithTrailingChunk(8, 1, Bytes{1, 2, 3, 4}));
  const std::uint8_t five[1] = {5};
  ASSERT_EQ(file.Write(five, 1), 1);  // odd again: a pad comes back
  // Deleting the first two of 1, 2, 3, 4, 5 leaves 3 bytes, padded again.
  ASSERT_TRUE(file.DeleteFrames(0, 2));
  EXPECT_EQ(ReadBytes(path), WithTrailingChunk(8, 1, Bytes{3, 4, 5}));
  file.Close();
  WaveFile again;
  ASSERT_TRUE(again.Open(path, kOpenRead));
  // The pad byte is not counted as a frame.
  EXPECT_EQ(again.GetLength(), 3);
}

TEST(WaveFile, ALongerHeaderIsPatchedInPlaceNeverRewritten) {
  ScratchDir dir;
  const std::string path = dir.File("l.wav");
  // A 41-byte LIST takes 8 + 41 + 1 = 50 bytes with its pad. This is why the fmt body below starts
  // at 12 + 50 + 8 = 70.
  Bytes list(41, 'L');
  Bytes f = WithChunksAround([&](Bytes& b) { PutChunk(b, "LIST", list); },
                             [](Bytes& b) { PutChunk(b, "bext", Bytes(602, 'B')); }, StereoRamp(50));
  testing::WriteBytes(path, f);
  WaveFile file;
  ASSERT_TRUE(file.Open(path, kOpenReadWrite));
  const std::int64_t offset = file.DataOffset();
  file.Seek(0, SeekOrigin::End);
  const Bytes more = StereoRamp(60);
  // Bytes 200 onward of the 60-frame ramp are frames 50 to 59, continuing the 50 frames already
  // there.
  ASSERT_EQ(file.Write(more.data() + 200, 10), 10);
  WaveHeader format = file.Header();
  format.samplesPerSec = 48000;
  format.avgBytesPerSec = 192000;
  // The expected file is the original with the frames appended. Only the RIFF size, data size,
  // rate and byte rate change, so nothing before the data moves.
  ASSERT_TRUE(file.SetHeader(format));
  file.Close();

  Bytes expected = f;
  expected.insert(expected.end(), more.begin() + 200, more.end());
  FixRiffSize(expected);
  const auto dataSize = static_cast<std::uint32_t>(60 * 4);
  for (int i = 0; i < 4; ++i)
    expected[offset - 4 + i] = static_cast<std::uint8_t>(dataSize >> (8 * i));
  // The sample rate and byte rate sit at the fmt body's offsets 4 and 8.
  const std::int64_t fmtBody = 12 + 8 + 42 + 8;
  for (int i = 0; i < 4; ++i) {
    expected[fmtBody + 4 + i] = static_cast<std::uint8_t>(48000u >> (8 * i));
    expected[fmtBody + 8 + i] = static_cast<std::uint8_t>(192000u >> (8 * i));
  }
  EXPECT_EQ(ReadBytes(path), expected);
}

TEST(WaveFile, CreateWritesACanonicalHeaderAndTruncateKeepsTheFormat) {
  ScratchDir dir;
  const std::string path = dir.File("c.wav");
  WaveFile file;
  ASSERT_TRUE(file.Open(path, kOpenCreateReadWrite));
  // Creating writes a 44-byte canonical header before any format is set.
  EXPECT_EQ(testing::FileSize(path), 44);
  ASSERT_TRUE(file.SetHeader(WaveHeader::Pcm(2, 48000, 16)));
  const auto samples = testing::Sine(10, 2, 100, 48000, 100);
  ASSERT_EQ(file.Write(samples.data(), 10), 10);
  // Truncate drops the 10 frames but keeps the stereo 48000 Hz format just set.
  ASSERT_TRUE(file.Truncate());
  EXPECT_EQ(testing::FileSize(path), 44);
  EXPECT_EQ(file.Header().samplesPerSec, 48000);
  EXPECT_EQ(file.Header().channels, 2);
  EXPECT_EQ(file.WriteSilence(5000), 5000);
  ASSERT_TRUE(file.FlushHeader());
  file.Close();
  // 5000 silent stereo frames are 10000 zero samples.
  EXPECT_EQ(ReadBytes(path), testing::CanonicalWave(2, 48000, 16, std::vector<std::int16_t>(10000, 0)));
}

TEST(WaveFile, RawFilesHaveNoHeaderAndFollowTheFileSize) {
  ScratchDir dir;
  const std::string path = dir.File("r.raw");
  testing::WriteBytes(path, StereoRamp(25));
  const WaveHeader format = WaveHeader::Pcm(2, 44100, 16);
  WaveFile file;
  // Passing a format opens the bytes as raw, with no header: 100 bytes / 4 bytes per frame = 25
  // frames.
  ASSERT_TRUE(file.Open(path, kOpenReadWrite, &format));
  EXPECT_TRUE(file.IsRaw());
  EXPECT_EQ(file.GetLength(), 25);
  file.Seek(0, SeekOrigin::End);
  const Bytes more = StereoRamp(30);
  // Bytes 100 onward of the 30-frame ramp are frames 25 to 29.
  ASSERT_EQ(file.Write(more.data() + 100, 5), 5);
  ASSERT_TRUE(file.FlushHeader());
  EXPECT_EQ(file.GetLength(), 30);
  file.Close();
  EXPECT_EQ(ReadBytes(path), StereoRamp(30));
}

TEST(WaveFile, AFullDiskLeavesAHeaderThatDescribesWhatWasWritten) {
  ScratchDir dir;
  const std::string path = dir.File("f.wav");
  ScriptedUserInterface ui;
  WaveFile file(&ui);
  ASSERT_TRUE(file.Open(path, kOpenCreateReadWrite));
  ASSERT_TRUE(file.SetHeader(WaveHeader::Pcm(2, 44100, 16)));
  const auto samples = testing::Sine(20000, 2, 440, 44100, 8000);
  {
    // While the size limit is in force, Write stops short and FlushHeader must still succeed.
    const testing::FileSizeLimit limit(30000);
    EXPECT_LT(file.Write(samples.data(), 20000), 20000);
    EXPECT_TRUE(file.FlushHeader());
  }
  ASSERT_FALSE(ui.errors.empty());
  EXPECT_EQ(ui.errors[0], "Error occured while writing the file " + path + ". Disk full.");
  file.Close();

  WaveFile again;
  ASSERT_TRUE(again.Open(path, kOpenRead));
  const std::int64_t frames = again.GetLength();
  // The header describes what reached the disk: (30000 - 44) / 4 = 7489 whole frames, the first
  // 7489 of those written.
  EXPECT_EQ(frames, (30000 - 44) / 4);
  std::vector<std::int16_t> got(static_cast<std::size_t>(frames * 2));
  ASSERT_EQ(again.Read(got.data(), frames), frames);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), samples.begin()));
}

// --- Round trips through other programs ------------------------------------------------------

std::vector<std::int16_t> SamplesBySox(const std::string& path, const std::string& dir) {
  const std::string raw = dir + "/sox.raw";
  // sox writes the samples as raw signed 16-bit little-endian values, which serve as the
  // reference.
  EXPECT_EQ(testing::Run("sox '" + path + "' -t raw -e signed -b 16 -L '" + raw + "' 2>/dev/null"), 0);
  const Bytes bytes = ReadBytes(raw);
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

TEST(WaveFileInterop, FilesWrittenBySoxAndFfmpegReadTheSameSamples) {
  if (!testing::HaveProgram("sox") || !testing::HaveProgram("ffmpeg"))
    GTEST_SKIP() << "sox or ffmpeg missing";
  ScratchDir dir;
  const std::string commands[] = {
      "sox -n -r 44100 -c 2 -b 16 --comment 'velt test' '%s' synth 0.5 sine 440 sine 660",
      "sox -n -r 22050 -c 1 -b 8 '%s' synth 0.3 square 300",
      "ffmpeg -v error -f lavfi -i 'sine=f=500:d=0.4' -ac 2 -ar 48000 -metadata title=Velt -c:a pcm_s16le '%s'",
      "ffmpeg -v error -f lavfi -i 'sine=f=300:d=0.2' -ar 11025 -c:a pcm_u8 -write_bext 1 '%s'",
  };
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const std::string path = dir.File("peer.wav");
    std::string line = command;
    line.replace(line.find("%s"), 2, path);
    // Removes any earlier file first, since the same name is reused for each command.
    ASSERT_EQ(testing::Run("rm -f '" + path + "' && " + line), 0);
    WaveFile file;
    ASSERT_TRUE(file.Open(path, kOpenRead));
    // Each file carries extra data (a comment, title metadata or a bext chunk) or 8-bit samples,
    // and must still read as sox reads it.
    EXPECT_EQ(ReadAll(file), SamplesBySox(path, dir.path()));
  }
}

TEST(WaveFileInterop, FilesWrittenByVeltReadTheSameInSox) {
  if (!testing::HaveProgram("sox")) GTEST_SKIP() << "sox missing";
  ScratchDir dir;
  struct Format {
    int channels, bits;
  };
  for (const Format format : {Format{1, 8}, Format{2, 8}, Format{1, 16}, Format{2, 16}}) {
    SCOPED_TRACE(std::to_string(format.channels) + " channels, " + std::to_string(format.bits) + " bits");
    const std::string path = dir.File("velt.wav");
    WaveFile file;
    ASSERT_TRUE(file.Open(path, kOpenCreateReadWrite));
    ASSERT_TRUE(file.SetHeader(WaveHeader::Pcm(format.channels, 22050, format.bits)));
    auto samples = testing::Sine(3000, format.channels, 700, 22050, 20000);
    // Dividing by 256 toward zero and multiplying back keeps only what an 8-bit sample can hold,
    // matching how 8-bit writes truncate.
    if (format.bits == 8) {
      for (auto& s : samples)
        s = static_cast<std::int16_t>(s / 256 * 256);  // what 8 bits can hold
    }
    ASSERT_EQ(file.Write(samples.data(), 3000), 3000);
    // Grow past the end, then delete and insert frames in the middle.
    ASSERT_EQ(file.WriteSilence(500), 500);
    ASSERT_TRUE(file.DeleteFrames(1000, 250));
    ASSERT_TRUE(file.InsertFrames(10, 3));
    file.Seek(10, SeekOrigin::Begin);
    // 256 is used for 8 bits, since 7 would be truncated to 0 in 8-bit storage.
    const std::vector<std::int16_t> three(static_cast<std::size_t>(3 * format.channels),
                                          format.bits == 8 ? 256 : 7);
    ASSERT_EQ(file.Write(three.data(), 3), 3);
    ASSERT_TRUE(file.FlushHeader());
    ASSERT_TRUE(file.Close());

    // Builds the expected samples in the order of the edits: frames 0 to 999, then 1250 to 2999
    // after the deletion, then 500 silent frames, and finally the 3 frames inserted at frame 10.
    std::vector<std::int16_t> expected(samples.begin(), samples.begin() + 1000 * format.channels);
    expected.insert(expected.end(), samples.begin() + 1250 * format.channels, samples.end());
    expected.insert(expected.end(), static_cast<std::size_t>(500 * format.channels), 0);
    expected.insert(expected.begin() + 10 * format.channels, three.begin(), three.end());
    EXPECT_EQ(SamplesBySox(path, dir.path()), expected);
  }
}

}  // namespace
}  // namespace velt
