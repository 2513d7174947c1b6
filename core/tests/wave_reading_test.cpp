// Reading soundfiles that other programs write: the extensible format, transfers cut short, and the
// words of every refusal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/detection_file.h"
#include "core/sample_format.h"
#include "core/texts.h"
#include "core/wave_file.h"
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

// The fourteen bytes that follow the two-byte subformat code and fill out the 16-byte subformat
// field of the extensible fmt chunk.
constexpr std::uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Stores each sample as a little-endian 16-bit value, or at 8 bits as an unsigned byte offset by
// 128 that keeps only the high byte: -12000 / 256 truncates to -46 and is stored as 82. Only 8 and
// 16 are passed; any other width is written as 16-bit.
Bytes SampleBytes(const std::vector<std::int16_t>& samples, int bits) {
  Bytes data;
  for (const std::int16_t s : samples) {
    if (bits == 8) {
      data.push_back(static_cast<std::uint8_t>(s / 256 + 128));
    } else {
      PutU16(data, static_cast<std::uint16_t>(s));
    }
  }
  return data;
}

// A WAVE_FORMAT_EXTENSIBLE file as recorders write it: a 40-byte fmt chunk, a fact chunk, the data.
Bytes ExtensibleFile(int channels, int rate, int bits, int validBits, std::uint16_t subformat,
                     const Bytes& data) {
  // Bytes per frame; for example, 2 channels at 16 bits give 4. It sets the byte rate, the block
  // align and the fact chunk's frame count.
  const int align = channels * bits / 8;
  Bytes f;
  PutId(f, "RIFF");
  PutU32(f, 0);
  PutId(f, "WAVE");
  PutId(f, "fmt ");
  // Forty bytes: the 16 bytes of a plain fmt body, the 2-byte extension size and the 22-byte
  // extension written below.
  PutU32(f, 40);
  PutU16(f, 0xFFFE);
  PutU16(f, static_cast<std::uint16_t>(channels));
  PutU32(f, static_cast<std::uint32_t>(rate));
  PutU32(f, static_cast<std::uint32_t>(rate * align));
  PutU16(f, static_cast<std::uint16_t>(align));
  PutU16(f, static_cast<std::uint16_t>(bits));
  // The extension holds 2 bytes of valid bits, a 4-byte channel mask and the 16-byte subformat.
  PutU16(f, 22);
  PutU16(f, static_cast<std::uint16_t>(validBits));
  PutU32(f, channels == 2 ? 3 : 4);
  // The subformat code, which these tests pass as 1 for PCM and 3 for float, followed by the fixed
  // tail.
  PutU16(f, subformat);
  f.insert(f.end(), std::begin(kGuidTail), std::end(kGuidTail));
  PutId(f, "fact");
  PutU32(f, 4);
  // The fact chunk counts whole frames: 60 bytes of 24-bit stereo at 6 bytes per frame give 10.
  PutU32(f, static_cast<std::uint32_t>(data.size() / static_cast<std::size_t>(align)));
  PutId(f, "data");
  PutU32(f, static_cast<std::uint32_t>(data.size()));
  f.insert(f.end(), data.begin(), data.end());
  // The RIFF size covers everything after its own 8-byte header and is stored little-endian in
  // bytes 4 to 7; a 1280-byte file gets 1272.
  const auto riff = static_cast<std::uint32_t>(f.size() - 8);
  for (int i = 0; i < 4; ++i)
    f[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
  return f;
}

// Reads the whole file from frame 0 into 16-bit samples. The buffer is sized at length × channels,
// which fits 16-bit files and the 8-bit files that these tests expect to come back widened to 16
// bits.
std::vector<std::int16_t> ReadAll(WaveFile& file) {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(file.GetLength() * file.Header().channels));
  file.Seek(0, SeekOrigin::Begin);
  EXPECT_EQ(file.Read(samples.data(), file.GetLength()), file.GetLength());
  return samples;
}

TEST(WaveReading, ExtensiblePcmAtEightAndSixteenBitsReadsAsPcm) {
  ScratchDir dir;
  // Each of 8 and 16 bits, in mono and in stereo, is written as extensible PCM and must read back
  // as plain PCM with no message.
  for (const int bits : {8, 16}) {
    for (const int channels : {1, 2}) {
      SCOPED_TRACE(std::to_string(bits) + " bits, channels " + std::to_string(channels));
      auto samples = testing::Sine(500, channels, 1000, 48000, 12000);
      if (bits == 8) {
        // Rounding each sample to a multiple of 256 makes the 8-bit round trip exact: -12000
        // becomes -11776, is stored as 82 and is read back as (82 - 128) × 256 = -11776.
        for (auto& s : samples)
          s = static_cast<std::int16_t>(s / 256 * 256);
      }
      const std::string path = dir.File("x.wav");
      testing::WriteBytes(path, ExtensibleFile(channels, 48000, bits, bits, 1, SampleBytes(samples, bits)));
      ScriptedUserInterface ui;
      WaveFile file(&ui);
      ASSERT_TRUE(file.Open(path, kOpenRead)) << (ui.errors.empty() ? "" : ui.errors[0]);
      EXPECT_TRUE(file.Extensible());
      // The header reports the subformat's tag, not the extensible tag stored in the file.
      EXPECT_EQ(file.Header().formatTag, WaveHeader::kFormatPcm);
      EXPECT_TRUE(file.Header().IsSupported());
      // Data starts at 80: the 12-byte RIFF header, the 48-byte fmt chunk (8 + 40), the 12-byte
      // fact chunk and the data chunk's own 8 bytes.
      EXPECT_EQ(file.DataOffset(), 12 + 48 + 12 + 8);
      EXPECT_EQ(file.GetLength(), 500);
      EXPECT_EQ(ReadAll(file), samples);
      EXPECT_TRUE(ui.errors.empty() && ui.warnings.empty());
    }
  }
}

TEST(WaveReading, AnExtensibleFileWrittenToKeepsItsLayoutAndEveryOtherByte) {
  ScratchDir dir;
  const std::string path = dir.File("x.wav");
  const auto samples = testing::Sine(300, 2, 500, 96000, 9000);
  const Bytes original = ExtensibleFile(2, 96000, 16, 16, 1, SampleBytes(samples, 16));
  testing::WriteBytes(path, original);
  {
    // The inner scope ends the WaveFile before the file's bytes are read back.
    WaveFile file;
    ASSERT_TRUE(file.Open(path, kOpenReadWrite));
    file.Seek(0, SeekOrigin::End);
    ASSERT_EQ(file.Write(samples.data(), 100), 100);
    ASSERT_TRUE(file.FlushHeader());
  }
  const Bytes after = ReadBytes(path);
  ASSERT_EQ(after.size(), original.size() + 400);
  Bytes expected = original;
  // The appended bytes are the first 100 frames, which are 200 interleaved samples.
  const Bytes more = SampleBytes(std::vector<std::int16_t>(samples.begin(), samples.begin() + 200), 16);
  expected.insert(expected.end(), more.begin(), more.end());
  // Only the two sizes change: RIFF and data.
  for (const std::size_t at : {std::size_t{4}, std::size_t{76}}) {
    // Each size is read little-endian, grown by 400 and written back: byte 4 for RIFF, and byte
    // 76, just before the data at 80. The fmt extension and the fact chunk stay as they were.
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i)
      size |= std::uint32_t{expected[at + i]} << (8 * i);
    size += 400;
    for (int i = 0; i < 4; ++i)
      expected[at + i] = static_cast<std::uint8_t>(size >> (8 * i));
  }
  EXPECT_EQ(after, expected);
}

TEST(WaveReading, WideExtensibleFilesReadAndOddLayoutsSayWhyTheyCannotBeProcessed) {
  ScratchDir dir;
  const std::string path = dir.File("take.wav");
  struct Case {
    int bits, validBits, subformat;
    SampleFormat format;
  };
  // 20 valid bits in a 24-bit container read as 24-bit: the low bits are zero.
  for (const Case c : {Case{24, 24, 1, SampleFormat::Pcm24}, Case{24, 20, 1, SampleFormat::Pcm24},
                       Case{32, 32, 3, SampleFormat::Float32}, Case{32, 32, 1, SampleFormat::Pcm32}}) {
    // The trace number joins bits and subformat, for example 2401 for 24-bit PCM and 3203 for
    // 32-bit float.
    SCOPED_TRACE(c.bits * 100 + c.subformat);
    // Sixty zero data bytes are enough, since only the format is checked.
    testing::WriteBytes(path, ExtensibleFile(2, 96000, c.bits, c.validBits, c.subformat, Bytes(60, 0)));
    WaveFile file;
    ASSERT_TRUE(file.Open(path, kOpenRead));
    EXPECT_TRUE(file.Extensible());
    EXPECT_EQ(file.Format(), c.format);
    EXPECT_TRUE(file.Header().IsSupported());
  }

  // Six channels are refused, and the message puts the file name before the reason.
  WaveHeader six = WaveHeader::Pcm(6, 48000, 16);
  EXPECT_EQ(UnsupportedFormatMessage("take.wav", six), "take.wav: 6 channels; Velt reads mono or stereo");
  EXPECT_EQ(WaveHeader::Pcm(2, 48000, 16).Unsupported(), "");
  EXPECT_EQ(WaveHeader::Pcm(2, 48000, 20).Unsupported(),
            "20-bit samples; Velt reads 8-, 16-, 24- and 32-bit PCM and 32-bit float");
}

TEST(WaveReading, ATransferCutShortOpensForReadingOnlyWithTheFramesThatAreThere) {
  ScratchDir dir;
  const std::string path = dir.File("cut.wav");
  // A thousand stereo frames in a canonical file, 4 bytes each after the 44-byte header.
  const auto samples = testing::Sine(1000, 2, 440, 44100, 10000);
  Bytes f = testing::CanonicalWave(2, 44100, 16, samples);
  f.resize(44 + 600 * 4 + 3);  // 600 frames and part of the next
  testing::WriteBytes(path, f);

  ScriptedUserInterface ui;
  WaveFile file(&ui);
  ASSERT_TRUE(file.Open(path, kOpenRead));
  // The data chunk still promises 1000 frames, but only the 600 whole ones count; the 3 bytes of
  // the next frame are left unread.
  EXPECT_TRUE(file.Truncated());
  EXPECT_EQ(file.PromisedFrames(), 1000);
  EXPECT_EQ(file.GetLength(), 600);
  EXPECT_EQ(ReadAll(file), std::vector<std::int16_t>(samples.begin(), samples.begin() + 1200));
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_EQ(ui.warnings,
            std::vector<std::string>{path + " is cut short: its data chunk promises 1000 frames but the "
                                            "file holds 600. Velt reads those 600 frames and opens the "
                                            "file only for reading."});
  file.Close();

  ScriptedUserInterface writer;
  WaveFile again(&writer);
  // Asked for writing, the same cut file is refused with an error instead of a warning.
  EXPECT_FALSE(again.Open(path, kOpenReadWrite));
  EXPECT_EQ(writer.errors,
            std::vector<std::string>{std::string(text::kCouldntReadHeader) + " " + path +
                                     ": it is cut short (600 of 1000 frames are there), and Velt "
                                     "opens such a file only for reading."});
  EXPECT_EQ(ReadBytes(path), f) << "the file is kept as it is";
}

// The messages of an open, made where permissions count: as root (who reads any file) the open runs
// in a child process that has become the unprivileged user "nobody".
std::vector<std::string> OpenMessages(const std::string& path, unsigned mode) {
  // Opens through a scripted interface, expects the open to fail and returns the errors it
  // reported.
  auto open = [&] {
    ScriptedUserInterface ui;
    WaveFile file(&ui);
    EXPECT_FALSE(file.Open(path, mode));
    return ui.errors;
  };
  // Without root, permissions already apply to this process, so no child is needed.
  if (::geteuid() != 0) return open();
  int pipe[2];
  // A failed pipe yields a message that no case expects, so the comparison fails and shows the
  // cause.
  if (::pipe(pipe) != 0) return {"no pipe"};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe[0]);
    std::string joined;
    // The group is dropped before the user, because after setuid the process could no longer
    // change its group. If either call fails, nothing is sent and the case fails instead of
    // running with root's rights.
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
      for (const std::string& error : open())
        joined += error + "\n";
    }
    // _exit ends the child without running exit handlers or flushing stdio, which belong to the
    // parent's test process.
    const ssize_t put = ::write(pipe[1], joined.data(), joined.size());
    ::_exit(put == static_cast<ssize_t>(joined.size()) ? 0 : 1);
  }
  ::close(pipe[1]);
  std::string text;
  char buffer[512];
  // Reads until end of file. End of file comes once the child's write end closes; the parent
  // closed its own copy just before.
  for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  std::vector<std::string> errors;
  // Each error was sent followed by a newline, so splitting on newlines gives the list back.
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    errors.push_back(text.substr(at, end - at));
  return errors;
}

TEST(WaveReading, ARefusedOpenSaysWhy) {
  ScratchDir dir;
  const std::string locked = dir.File("locked");
  // This folder holds a file with mode 0, which only root could read.
  ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
  testing::WriteCanonicalWave(locked + "/ZUDOR.WAV", 1, 22050, 16, std::vector<std::int16_t>(10, 0));
  ASSERT_EQ(::chmod((locked + "/ZUDOR.WAV").c_str(), 0), 0);
  ::mkdir(dir.File("folder.wav").c_str(), 0755);
  struct Case {
    std::string path;
    unsigned mode;
    std::string reason;
  };
  // A read-only folder holding a file nobody may read; the scratch folder itself is open to all, so
  // only those modes refuse.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  // A read-only but searchable folder lets its entries be looked up but refuses a new file.
  ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
  const Case cases[] = {
      {locked + "/ZUDOR.WAV", kOpenRead, "Permission denied."},
      {locked + "/ZUDOR.WAV", kOpenReadWrite, "Permission denied."},
      {locked + "/NEW.WAV", kOpenCreateReadWrite, "Permission denied."},
      {dir.File("missing.wav"), kOpenRead, "The file or its folder does not exist."},
      {dir.File("no/such/folder.wav"), kOpenCreateReadWrite, "The file or its folder does not exist."},
      {dir.File("folder.wav"), kOpenRead, "It is a folder."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::vector<std::string> errors = OpenMessages(c.path, c.mode);
    // Each message is the open-failure text with the path, followed by the reason.
    EXPECT_EQ(errors, std::vector<std::string>{"Couldn't open a file " + c.path + ". " + c.reason});
  }
  ::chmod((locked + "/ZUDOR.WAV").c_str(), 0644);
  ::chmod(locked.c_str(), 0755);
}

TEST(WaveReading, FileInformationThatCannotBeHadNamesTheFile) {
  ScratchDir dir;
  const std::string path = dir.File("gone.wav");
  testing::WriteCanonicalWave(path, 1, 22050, 16, std::vector<std::int16_t>(10, 0));
  ScriptedUserInterface ui;
  WaveFile file(&ui);
  ASSERT_TRUE(file.Open(path, kOpenRead));
  // The file is removed while its handle stays open; the test expects FileDate to fail with the
  // path, the file-information text and the reason.
  ASSERT_EQ(::unlink(path.c_str()), 0);
  EXPECT_FALSE(file.FileDate());
  EXPECT_EQ(ui.errors, std::vector<std::string>{path + ": " + text::kCannotGetFileInformation +
                                                " The file or its folder does not exist."});
}

TEST(WaveReading, ADetectionFileThatCannotBeReadIsNamedWithItsDamage) {
  ScratchDir dir;
  const std::string path = dir.File("take.det");
  // Sixty-four 'x' bytes, which do not begin with the detection file's signature.
  testing::WriteBytes(path, Bytes(64, 'x'));
  ScriptedUserInterface ui;
  DetectionFile file(&ui);
  EXPECT_FALSE(file.Open(path, kOpenRead));
  EXPECT_EQ(ui.errors, std::vector<std::string>{std::string(text::kCouldntReadHeader) + " " + path +
                                                ": the file does not begin with \"VELTDET\"."});
  ui.errors.clear();
  // A read-write open of a file that does not exist must fail and must not create it.
  EXPECT_FALSE(file.Open(dir.File("none.det"), kOpenReadWrite));
  EXPECT_EQ(ui.errors, std::vector<std::string>{std::string(text::kCouldntReadHeader) + " " +
                                                dir.File("none.det") + ": the file does not exist."});
  EXPECT_FALSE(testing::FileExists(dir.File("none.det")));
}

}  // namespace
}  // namespace velt
