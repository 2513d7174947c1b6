// The chunks a result carries from its source: byte for byte, with one line of coding history, and
// the ones with sample positions only while the result keeps the source's rate and length.
#include "core/riff_chunks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "core/wave_file.h"
#include "testsupport/files.h"
#include "testsupport/signals.h"

namespace velt {
namespace {

using testing::PutId;
using testing::PutU16;
using testing::PutU32;
using testing::ScratchDir;
using Bytes = std::vector<std::uint8_t>;
using Chunk = std::pair<std::string, Bytes>;

// The bytes of a literal, NULs inside it included.
template <std::size_t N>
Bytes Text(const char (&text)[N]) {
  // N - 1 drops the terminating NUL the array carries but keeps any NULs inside, so Text("ab\0c")
  // gives 4 bytes.
  return Bytes(text, text + N - 1);
}

// The size field holds the unpadded length; an odd body gets one zero pad byte after it.
void Put(Bytes& out, const Chunk& chunk) {
  PutId(out, chunk.first.c_str());
  PutU32(out, static_cast<std::uint32_t>(chunk.second.size()));
  out.insert(out.end(), chunk.second.begin(), chunk.second.end());
  if (chunk.second.size() & 1) out.push_back(0);
}

// Every chunk of a RIFF WAVE file in order, parsed independently of the soundfile layer.
std::vector<Chunk> ChunksOf(const Bytes& file) {
  std::vector<Chunk> chunks;
  // Parsing starts at 12, past the RIFF id, the RIFF size and WAVE.
  std::size_t at = 12;
  while (at + 8 <= file.size()) {
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i)
      size |= std::uint32_t{file[at + 4 + i]} << (8 * i);
    EXPECT_LE(at + 8 + size, file.size());
    chunks.emplace_back(std::string(file.begin() + at, file.begin() + at + 4),
                        Bytes(file.begin() + at + 8, file.begin() + at + 8 + size));
    // The parser steps over the header, the body and any pad byte: a 19-byte iXML body advances 8
    // + 19 + 1 = 28 bytes.
    at += 8 + size + (size & 1);
  }
  // The last chunk must end exactly at the end of the file.
  EXPECT_EQ(at, file.size());
  return chunks;
}

Bytes Bext(std::uint64_t timeReference, std::string_view history, std::size_t nulPadding) {
  // The fixed part starts as zeros, with text fields at offsets 0, 256 and 320. An 8-byte
  // little-endian time reference follows, then the history and nulPadding NUL bytes.
  Bytes body(kBextFixedSize, 0);
  std::memcpy(body.data(), "Side A, take 2", 14);
  std::memcpy(body.data() + 256, "Archive transfer desk", 21);
  std::memcpy(body.data() + 320, "2024-05-0612:30:00", 18);
  for (int i = 0; i < 8; ++i)
    body[kBextTimeReferenceOffset + i] = static_cast<std::uint8_t>(timeReference >> (8 * i));
  body[346] = 2;                           // version
  for (std::size_t i = 348; i < 412; ++i)  // UMID
    body[i] = static_cast<std::uint8_t>(i * 7);
  body.insert(body.end(), history.begin(), history.end());
  body.insert(body.end(), nulPadding, 0);
  return body;
}

// Builds PCM 16-bit fmt fields: 2 channels at 44100 Hz give a byte rate of 176400 and a block
// align of 4.
Bytes Format(int channels, int rate) {
  Bytes body;
  PutU16(body, 1);
  PutU16(body, static_cast<std::uint16_t>(channels));
  PutU32(body, static_cast<std::uint32_t>(rate));
  PutU32(body, static_cast<std::uint32_t>(rate * channels * 2));
  PutU16(body, static_cast<std::uint16_t>(channels * 2));
  PutU16(body, 16);
  return body;
}

Bytes Samples(const std::vector<std::int16_t>& samples) {
  Bytes data;
  for (const std::int16_t s : samples)
    PutU16(data, static_cast<std::uint16_t>(s));
  return data;
}

// The source file's parts in file order: an INFO LIST before fmt, a bext with 3 NULs after its
// history, JUNK, cue, smpl, an odd-sized iXML, an adtl LIST, the data, and axml after the data.
struct Source {
  Chunk info{"LIST", Text("INFOINAM\x0b\0\0\0Side A two\0\0IART\x05\0\0\0Band\0\0")};
  Chunk bext{"bext",
             Bext(44100ull * 3600 * 10, "A=ANALOGUE,M=stereo,T=Studer A80\r\nA=PCM,F=44100,W=16\r\n", 3)};
  Chunk cue{"cue ", Bytes(4 + 24, 0x11)};
  Chunk smpl{"smpl", Bytes(36, 0x22)};
  Chunk ixml{"iXML", Text("<BWFXML>a</BWFXML>\n")};  // odd size: padded
  Chunk adtl{"LIST", Text("adtllabl\x08\0\0\0\x01\0\0\0A\0\0\0")};
  Chunk junk{"JUNK", Bytes(10, 0)};
  Chunk axml{"axml", Text("<ebuCore/>")};  // after the data
  std::vector<std::int16_t> samples = testing::Sine(2000, 2, 440, 44100, 8000);

  Bytes File() const {
    Bytes f;
    PutId(f, "RIFF");
    PutU32(f, 0);
    PutId(f, "WAVE");
    Put(f, info);
    Put(f, {"fmt ", Format(2, 44100)});
    for (const Chunk* c : {&bext, &junk, &cue, &smpl, &ixml, &adtl})
      Put(f, *c);
    Put(f, {"data", Samples(samples)});
    Put(f, axml);
    // The RIFF size is written as 0 first and patched once the total is known.
    const auto riff = static_cast<std::uint32_t>(f.size() - 8);
    for (int i = 0; i < 4; ++i)
      f[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
    return f;
  }
};

// Makes a result the way the tools do: create, format, take the chunks, write frames, flush.
Bytes MakeResult(const std::string& sourcePath, const std::string& path, int rate, std::int64_t frames,
                 const std::vector<std::int16_t>& samples) {
  // TakeChunksFrom comes before SetHeader here; the emptying test calls them in the opposite
  // order.
  WaveFile source;
  EXPECT_TRUE(source.Open(sourcePath, kOpenRead));
  WaveFile result;
  EXPECT_TRUE(result.Open(path, kOpenCreateReadWrite));
  EXPECT_TRUE(result.TakeChunksFrom(source, "velt declick threshold=6 smoothing=1"));
  EXPECT_TRUE(result.SetHeader(WaveHeader::Pcm(2, rate, 16)));
  EXPECT_EQ(result.Write(samples.data(), frames), frames);
  EXPECT_TRUE(result.FlushHeader());
  result.Close();
  return testing::ReadBytes(path);
}

TEST(RiffChunks, CodingHistoryLineFollowsTheConvention) {
  // The line reads A=PCM, F= rate, W= bits, M= mono or stereo, then T= and the tool text, ended by
  // CR LF; empty text leaves T=velt.
  EXPECT_EQ(CodingHistoryLine(WaveHeader::Pcm(2, 44100, 16), "velt declick threshold=6"),
            "A=PCM,F=44100,W=16,M=stereo,T=velt declick threshold=6\r\n");
  EXPECT_EQ(CodingHistoryLine(WaveHeader::Pcm(1, 22050, 8), ""), "A=PCM,F=22050,W=8,M=mono,T=velt\r\n");
}

TEST(RiffChunks, BextGainsOneLineAndKeepsItsFixedPart) {
  const Bytes source = Bext(1234567, "A=ANALOGUE\r\n", 5);
  // The source's 5 NULs after its history are dropped, and the new line takes their place.
  const Bytes same = BextForResult(source, WaveHeader::Pcm(2, 44100, 16), 44100, "velt lowpass");
  Bytes expected(source.begin(), source.end() - 5);
  const std::string line = "A=PCM,F=44100,W=16,M=stereo,T=velt lowpass\r\n";
  expected.insert(expected.end(), line.begin(), line.end());
  EXPECT_EQ(same, expected);

  // A history without its closing CR LF is closed before the new line.
  const Bytes open = BextForResult(Bext(0, "A=ANALOGUE", 0), WaveHeader::Pcm(1, 44100, 16), 44100, "velt x");
  EXPECT_EQ(std::string(open.begin() + kBextFixedSize, open.end()),
            "A=ANALOGUE\r\nA=PCM,F=44100,W=16,M=mono,T=velt x\r\n");

  // The time reference counts samples at the result's rate; nothing else of the fixed part moves.
  const Bytes resampled = BextForResult(source, WaveHeader::Pcm(2, 48000, 16), 44100, "velt resample");
  Bytes fixed(source.begin(), source.begin() + kBextFixedSize);
  // 1234567 * 48000 / 44100 = 1343746 after integer division, and only these 8 bytes of the fixed
  // part may differ.
  const std::uint64_t scaled = 1234567ull * 48000 / 44100;
  for (int i = 0; i < 8; ++i)
    fixed[kBextTimeReferenceOffset + i] = static_cast<std::uint8_t>(scaled >> (8 * i));
  EXPECT_EQ(Bytes(resampled.begin(), resampled.begin() + kBextFixedSize), fixed);

  // 100 bytes is shorter than the fixed part, which Bext fills up to byte 411, so the input comes
  // back unchanged.
  const Bytes stub(100, 'x');
  EXPECT_EQ(BextForResult(stub, WaveHeader::Pcm(2, 44100, 16), 44100, "velt x"), stub) << "no bext to extend";
}

TEST(RiffChunks, AResultOfTheSourcesLengthAndRateCarriesEveryChunkByteForByte) {
  ScratchDir dir;
  const Source s;
  testing::WriteBytes(dir.File("src.wav"), s.File());
  const Bytes result = MakeResult(dir.File("src.wav"), dir.File("out.wav"), 44100, 2000, s.samples);

  // The expected bext is the source bext without its 3 trailing NULs, followed by the new history
  // line.
  Bytes bext(s.bext.second.begin(), s.bext.second.end() - 3);
  const std::string line = "A=PCM,F=44100,W=16,M=stereo,T=velt declick threshold=6 smoothing=1\r\n";
  bext.insert(bext.end(), line.begin(), line.end());
  // The result puts fmt first and data last, drops JUNK and moves axml to before the data; the
  // other chunks keep their order.
  const std::vector<Chunk> expected = {
      {"fmt ", Format(2, 44100)},  s.info, {"bext", bext}, s.cue, s.smpl, s.ixml, s.adtl, s.axml,
      {"data", Samples(s.samples)}};
  EXPECT_EQ(ChunksOf(result), expected);

  WaveFile again;
  ASSERT_TRUE(again.Open(dir.File("out.wav"), kOpenRead));
  EXPECT_EQ(again.GetLength(), 2000);
  // No chunk may follow the data chunk.
  EXPECT_FALSE(again.HasTrailingChunks());
}

TEST(RiffChunks, ChunksWithSamplePositionsAreCarriedOnlyAtTheSourcesRateAndLength) {
  ScratchDir dir;
  const Source s;
  testing::WriteBytes(dir.File("src.wav"), s.File());
  const auto ids = [](const std::vector<Chunk>& chunks) {
    std::vector<std::string> out;
    for (const Chunk& c : chunks)
      out.push_back(c.first == "LIST" ? "LIST " + std::string(c.second.begin(), c.second.begin() + 4)
                                      : c.first);
    return out;
  };

  // Shorter: the positions wait as JUNK (blank), so nothing points past the end.
  const std::vector<Chunk> shorter =
      ChunksOf(MakeResult(dir.File("src.wav"), dir.File("short.wav"), 44100, 1500, s.samples));
  // At 1500 frames the cue, smpl and adtl LIST each become a zero-filled JUNK chunk of their own
  // size; shorter[3] is the former cue.
  EXPECT_EQ(ids(shorter), (std::vector<std::string>{"fmt ", "LIST INFO", "bext", "JUNK", "JUNK", "iXML",
                                                    "JUNK", "axml", "data"}));
  EXPECT_EQ(shorter[3].second, Bytes(s.cue.second.size(), 0));
  // 1500 stereo 16-bit frames at 4 bytes each.
  EXPECT_EQ(shorter.back().second.size(), 1500u * 4);

  // Another rate: they are not carried at all, and the history names the result's rate.
  const std::vector<Chunk> other =
      ChunksOf(MakeResult(dir.File("src.wav"), dir.File("rate.wav"), 48000, 2000, s.samples));
  // At 48000 Hz those three chunks are left out altogether.
  EXPECT_EQ(ids(other), (std::vector<std::string>{"fmt ", "LIST INFO", "bext", "iXML", "axml", "data"}));
  // The history is the bext body past its fixed part: the source's two lines, then the new one
  // naming 48000.
  const std::string history(other[2].second.begin() + kBextFixedSize, other[2].second.end());
  EXPECT_EQ(history,
            "A=ANALOGUE,M=stereo,T=Studer A80\r\nA=PCM,F=44100,W=16\r\n"
            "A=PCM,F=48000,W=16,M=stereo,T=velt declick threshold=6 smoothing=1\r\n");
}

TEST(RiffChunks, EmptyingANewResultKeepsWhatItCarries) {
  ScratchDir dir;
  const Source s;
  testing::WriteBytes(dir.File("src.wav"), s.File());
  WaveFile source;
  ASSERT_TRUE(source.Open(dir.File("src.wav"), kOpenRead));
  WaveFile result;
  ASSERT_TRUE(result.Open(dir.File("out.wav"), kOpenCreateReadWrite));
  // The test writes 700 frames and lets Truncate empty the result, then writes the full 2000
  // frames. The file must still carry all nine chunks in place.
  ASSERT_TRUE(result.SetHeader(WaveHeader::Pcm(2, 44100, 16)));
  ASSERT_TRUE(result.TakeChunksFrom(source, "velt dehiss"));
  ASSERT_EQ(result.Write(s.samples.data(), 700), 700);
  ASSERT_TRUE(result.Truncate());
  ASSERT_TRUE(result.SetHeader(WaveHeader::Pcm(2, 44100, 16)));
  ASSERT_EQ(result.Write(s.samples.data(), 2000), 2000);
  ASSERT_TRUE(result.FlushHeader());
  result.Close();
  const std::vector<Chunk> chunks = ChunksOf(testing::ReadBytes(dir.File("out.wav")));
  // Nine chunks, as in the full-length case: index 1 is INFO, index 3 the cue and index 8 the
  // data.
  ASSERT_EQ(chunks.size(), 9u);
  EXPECT_EQ(chunks[1], s.info);
  EXPECT_EQ(chunks[3], s.cue);
  EXPECT_EQ(chunks[8], (Chunk{"data", Samples(s.samples)}));
}

}  // namespace
}  // namespace velt
