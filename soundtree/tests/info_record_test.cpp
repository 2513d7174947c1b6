/*
 * Tests InfoRecord against a golden byte image laid out by hand, checking both that Encode
 * produces it and that Decode reads it back. Further tests cover a first-generation 1582-byte
 * record read into the present layout and written back, damaged files refused with a named reason
 * through both Decode and Load, and texts that are refused rather than cut. Also tested: Save
 * keeping the previous file when the write fails, FillFromSoundfile taking format, length and
 * dates from a wave file, and the packing helpers, local-tool list and history. Put16, Put32 and
 * PutText place little-endian values and texts at the record's offsets.
 */
#include "soundtree/info_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/buffered_file.h"
#include "core/texts.h"
#include "core/wave_file.h"
#include "soundtree/tests/tree_fixture.h"
#include "testsupport/fault_injection.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"

namespace velt {
namespace {

// Low byte first, as the record is little-endian.
void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
// No terminator is written: the zero-filled buffer supplies it.
void PutText(std::vector<std::uint8_t>& b, std::size_t at, const std::string& text) {
  std::copy(text.begin(), text.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

// A record with one history entry, laid out by hand from the offsets of the info file.
std::vector<std::uint8_t> GoldenInfo() {
  // The fixed part is 5680 bytes and each history entry adds 2050 (a 2-byte code at 5680, its
  // parameters from 5682), so one entry makes 7730.
  std::vector<std::uint8_t> b(5680 + 2050, 0);
  PutText(b, 0, "VERSION 2.0");
  Put16(b, 144, 0);        // not the root
  Put16(b, 146, 1);        // stereo
  Put32(b, 148, 44100);    // Hz
  Put16(b, 152, 16);       // bits
  // 3329550 frames at 44100 Hz are 75.5 s, which packs as 11550 below.
  Put32(b, 154, 3329550);  // frames
  Put32(b, 158, 11550);    // 0 h 1 min 15.50 s
  PutText(b, 162, "SB16");
  PutText(b, 194, "Tape");
  PutText(b, 226, "Side A");
  // Dates pack as YYMMDD and clock times as HHMMSS plus hundredths: 14030000 is 14:03:00.00.
  Put32(b, 354, 240517);
  Put32(b, 358, 14030000);
  PutText(b, 362, "/rec/TAKE__00.WAV");
  Put16(b, 506, 1);  // parent is the root
  Put32(b, 508, 240518);
  Put32(b, 512, 9150000);
  Put16(b, 516, 0x24);        // stereo, music
  Put32(b, 518, 0x3F000000);  // smoothing 0.5
  Put32(b, 522, 0x3E800000);  // postfiltering 0.25
  Put32(b, 526, 0x40600000);  // threshold 3.5
  Put16(b, 530, 1);           // DeDurev
  Put32(b, 532, 1234);        // interventions
  Put32(b, 536, 0x3F400000);  // ratio 0.75
  PutText(b, 552, "First transfer");
  Put16(b, 1576, 1);  // detection off
  Put16(b, 1580, 1);  // postfiltering off
  Put16(b, 1584, 3);  // record version
  PutText(b, 1586, "/rec/TAKE__01.WAV");
  Put16(b, 1842, 2);  // DeNoise
  PutText(b, 1844, "abc");
  // The local-tool count byte, then one byte per code: 10 and 11 are the FadeIn and FadeOut that
  // GoldenRecord lists.
  b[3892] = 2;
  b[3893] = 10;
  b[3894] = 11;
  // The int32 history count; one entry makes the file 5680 + 2050 bytes.
  Put32(b, 3926, 1);
  Put16(b, 5680, 5);  // LowPass Filter
  PutText(b, 5682, "xyz");
  return b;
}

// The text at the start of a parameter record, every other byte zero.
ParameterRecord Note(const std::string& text) {
  ParameterRecord record{};
  std::copy(text.begin(), text.end(), record.begin());
  return record;
}

// The same content as GoldenInfo field by field; root stays 0 because the image holds 0 at offset
// 144.
InfoRecord GoldenRecord() {
  InfoRecord r;
  r.stereo = 1;
  r.samplingFrequency = 44100;
  r.bitsPerSample = 16;
  r.length = 3329550;
  r.playingTime = 11550;
  r.soundCard = "SB16";
  r.recordingSource = "Tape";
  r.contents = "Side A";
  r.recordingDate = 240517;
  r.recordingTime = 14030000;
  r.sourceFile = "/rec/TAKE__00.WAV";
  r.parentIsRoot = 1;
  r.processingDate = 240518;
  r.processingTime = 9150000;
  r.oldDeClick.mode = 0x24;
  r.oldDeClick.smoothing = 0.5f;
  r.oldDeClick.postfiltering = 0.25f;
  r.oldDeClick.threshold = 3.5f;
  r.oldDeClick.dedurev = 1;
  r.oldDeClick.interventions = 1234;
  r.oldDeClick.ratio = 0.75f;
  r.comments = "First transfer";
  r.detectionOff = 1;
  r.postfilteringOff = 1;
  r.path = "/rec/TAKE__01.WAV";
  r.toolCode = ToolCode::DeNoise;
  r.parameters = Note("abc");
  r.localTools = {ToolCode::FadeIn, ToolCode::FadeOut};
  r.history = {{ToolCode::LowPass, Note("xyz")}};
  return r;
}

TEST(InfoRecord, EncodesAndDecodesTheGoldenLayout) {
  const auto encoded = GoldenRecord().Encode();
  ASSERT_TRUE(encoded.has_value());
  EXPECT_EQ(*encoded, GoldenInfo());
  const auto decoded = InfoRecord::Decode(GoldenInfo());
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, GoldenRecord());
  // The record begins with a version text, so it is read as the present layout.
  EXPECT_FALSE(decoded->firstGeneration);
}

TEST(InfoRecord, ReadsTheFirstGenerationLayoutIntoThePresentOne) {
  // In this layout the soundfile's name sits at offset 0; Decode moves it into path and supplies
  // the version text.
  std::vector<std::uint8_t> old(1582, 0);
  PutText(old, 0, "C:\\REC\\TAKE.WAV");  // the soundfile's name where the version text now stands
  Put16(old, 146, 1);
  Put32(old, 148, 22050);
  Put16(old, 152, 8);
  Put32(old, 154, 22050);
  Put32(old, 158, 100);
  PutText(old, 226, "Old side");
  Put16(old, 516, 0x41);  // mono, music and speech
  Put32(old, 526, 0x40600000);
  Put32(old, 532, 7);
  PutText(old, 552, "kept");
  Put16(old, 1578, 1);

  const auto r = InfoRecord::Decode(old);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->firstGeneration);
  EXPECT_EQ(r->versionText, "VERSION 2.0");
  EXPECT_EQ(r->path, "C:\\REC\\TAKE.WAV");
  EXPECT_EQ(r->stereo, 1);
  EXPECT_EQ(r->samplingFrequency, 22050);
  EXPECT_EQ(r->bitsPerSample, 8);
  EXPECT_EQ(r->length, 22050);
  EXPECT_EQ(r->contents, "Old side");
  EXPECT_EQ(r->oldDeClick.mode, 0x41);
  EXPECT_EQ(r->oldDeClick.threshold, 3.5f);
  EXPECT_EQ(r->oldDeClick.interventions, 7);
  EXPECT_EQ(r->comments, "kept");
  EXPECT_EQ(r->smoothingOff, 1);
  EXPECT_EQ(r->toolCode, ToolCode::None) << "everything after byte 1582 stays zero";
  EXPECT_EQ(r->recordVersion, 0);
  EXPECT_TRUE(r->localTools.empty());
  EXPECT_TRUE(r->history.empty());

  // Written back, it takes the present layout: version text first, the name in the path field.
  const auto bytes = r->Encode();
  ASSERT_TRUE(bytes.has_value());
  // No history, so the rewritten record is just the 5680-byte fixed part.
  ASSERT_EQ(bytes->size(), 5680u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes->data())), "VERSION 2.0");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes->data() + 1586)), "C:\\REC\\TAKE.WAV");
  // From offset 144 to 1582 the fields keep their places, so only the name and version text move.
  EXPECT_TRUE(std::equal(old.begin() + 144, old.end(), bytes->begin() + 144));
}

TEST(InfoRecord, RefusesShortOversizedAndNonsensicalFiles) {
  const auto with = [](auto change) {
    std::vector<std::uint8_t> b = GoldenInfo();
    change(b);
    return b;
  };
  // Overwrites a whole text field with 'x' so it holds no terminator.
  const auto fill = [](std::size_t at, std::size_t width) {
    return [at, width](std::vector<std::uint8_t>& b) {
      std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(at), width, 'x');
    };
  };
  // 1582 bytes is the first-generation size; all 'x' leaves the name at offset 0 unterminated.
  std::vector<std::uint8_t> firstGeneration(1582, 'x');
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* problem;
  } cases[] = {
      {"shorter than a record", std::vector<std::uint8_t>(5679, 0), "5679 bytes, fewer than"},
      {"a byte too many", with([](auto& b) { b.push_back(0); }),
       "7731 bytes where 1 history entries make 7730"},
      {"an entry missing", with([](auto& b) { Put32(b, 3926, 2); }), "where 2 history entries make 9780"},
      {"negative history count", with([](auto& b) { Put32(b, 3926, 0xFFFFFFFF); }),
       "counts -1 history entries"},
      {"huge history count", with([](auto& b) { Put32(b, 3926, 5000); }), "counts 5000 history entries"},
      {"no version text", with([](auto& b) { b[0] = 'X'; }), "does not begin with a version text"},
      {"version text without end", with(fill(0, 144)), "does not begin with a version text"},
      {"sound card without end", with(fill(162, 32)), "sound card has no end"},
      {"contents without end", with(fill(226, 128)), "contents has no end"},
      {"source file without end", with(fill(362, 144)), "source file has no end"},
      {"comments without end", with(fill(552, 1024)), "comments has no end"},
      {"path without end", with(fill(1586, 256)), "path has no end"},
      {"root flag 2", with([](auto& b) { Put16(b, 144, 2); }), "root 2"},
      {"stereo flag 9", with([](auto& b) { Put16(b, 146, 9); }), "stereo 9"},
      {"negative tool code", with([](auto& b) { Put16(b, 1842, 0xFFFF); }), "tool code is -1"},
      {"33 local tools", with([](auto& b) { b[3892] = 33; }), "lists 33 local-processing tools"},
      {"a local tool twice", with([](auto& b) { b[3894] = 10; }), "holds the code 10 wrongly"},
      {"local tool code 0", with([](auto& b) { b[3892] = 3; }), "holds the code 0 wrongly"},
      {"history code 0", with([](auto& b) { Put16(b, 5680, 0); }), "history entry 1 has the tool code 0"},
      {"first generation name without end", firstGeneration, "soundfile's name has no end"},
  };
  // One file name is rewritten for each case, and a new ui per case lets the test require exactly
  // one error.
  testing::ScratchDir dir;
  for (const auto& c : cases) {
    std::string problem;
    EXPECT_FALSE(InfoRecord::Decode(c.bytes, &problem).has_value()) << c.what;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;

    testing::WriteBytes(dir.File("TAKE__01.INF"), c.bytes);
    testing::ScriptedUserInterface ui;
    InfoRecord record;
    EXPECT_FALSE(record.Load(dir.File("TAKE__01.INF"), ui)) << c.what;
    ASSERT_EQ(ui.errors.size(), 1u) << c.what;
    EXPECT_EQ(ui.errors[0].find("The info file " + dir.File("TAKE__01.INF") + " is damaged: "), 0u)
        << ui.errors[0];
  }
}

TEST(InfoRecord, TextsThatDoNotFitAreRefusedNotCut) {
  InfoRecord r = GoldenRecord();
  // The source-file field runs from 362 to 506, 144 bytes: 143 characters plus the terminator fit,
  // and one more is refused.
  r.sourceFile = "/" + std::string(142, 's');  // 143 characters and the terminator fill the field
  EXPECT_TRUE(r.Encode().has_value());
  r.sourceFile += "s";
  std::string problem;
  EXPECT_FALSE(r.Encode(&problem).has_value());
  EXPECT_EQ(problem, "the source file does not fit its field");
}

TEST(InfoRecord, SaveWritesTheWholeFileOrSaysDiskFull) {
  testing::ScratchDir dir;
  testing::ScriptedUserInterface ui;
  const std::string path = dir.File("TAKE__01.INF");
  ASSERT_TRUE(GoldenRecord().Save(path, ui));
  EXPECT_EQ(testing::ReadBytes(path), GoldenInfo());

  InfoRecord longer = GoldenRecord();
  longer.history.push_back({ToolCode::HighPass, Note("more")});
  {
    // Two history entries need 5680 + 2 × 2050 = 9780 bytes, more than the 6000 allowed, so the
    // write fails.
    testing::FileSizeLimit limit(6000);
    EXPECT_FALSE(longer.Save(path, ui));
  }
  EXPECT_EQ(ui.errors,
            std::vector<std::string>{std::string(text::kDiskFull) + " " + path + " was not changed."});
  EXPECT_EQ(testing::ReadBytes(path), GoldenInfo()) << "the previous record stays whole";

  // The limit ended with its scope, so loading reads back the untouched golden record.
  InfoRecord loaded;
  ASSERT_TRUE(loaded.Load(path, ui));
  EXPECT_EQ(loaded, GoldenRecord());
}

TEST(InfoRecord, FillsFormatLengthPlayingTimeAndDatesFromTheSoundfile) {
  testing::ScratchDir dir;
  testing::ScriptedUserInterface ui;
  const std::string path = dir.File("TAKE__01.WAV");
  // 44100 × 75 + 22050 frames are 75.5 s, so the playing time packs as 11550.
  testing::WriteCanonicalWave(path, 2, 44100, 16, testing::Sine(44100 * 75 + 22050, 2, 440, 44100, 1000));
  BufferedFile file;
  ASSERT_TRUE(file.Open(path, kOpenRead));
  const FileDate date = *file.FileDate();

  InfoRecord result;
  ASSERT_TRUE(result.FillFromSoundfile(path, ui));
  EXPECT_EQ(result.stereo, 1);
  EXPECT_EQ(result.samplingFrequency, 44100);
  EXPECT_EQ(result.bitsPerSample, 16);
  EXPECT_EQ(result.length, 44100 * 75 + 22050);
  EXPECT_EQ(result.playingTime, 11550);
  EXPECT_EQ(result.recordingDate, PackedDate(date.year, date.month, date.day));
  EXPECT_EQ(result.recordingTime, PackedClock(date.hour, date.minute, date.second));
  // A result that is not a root gets the file's date as its processing date as well.
  EXPECT_EQ(result.processingDate, result.recordingDate);
  EXPECT_EQ(result.processingTime, result.recordingTime);
  EXPECT_EQ(result.path, path);

  InfoRecord root;
  root.root = 1;
  ASSERT_TRUE(root.FillFromSoundfile(path, ui));
  EXPECT_EQ(root.processingDate, 0) << "a root has no processing date";

  EXPECT_FALSE(root.FillFromSoundfile(dir.File("gone.wav"), ui));
  EXPECT_EQ(ui.errors.size(), 1u);
}

// A wide soundfile's record holds its width and, for float, a tag where older records hold zeros: the
// bytes of a PCM record stay as they always were.
TEST(InfoRecord, KeepsAWideSourcesFormat) {
  testing::ScratchDir dir;
  testing::ScriptedUserInterface ui;
  struct Case {
    WaveHeader format;
    std::int16_t tag;
  };
  // 24-bit PCM keeps tag 0; float gets tag 3.
  for (const Case& c : {Case{WaveHeader::Pcm(2, 96000, 24), 0}, Case{WaveHeader::Float(1, 48000), 3}}) {
    const std::string path = dir.File("WIDE__01.WAV");
    {
      WaveFile file;
      ASSERT_TRUE(file.Open(path, kOpenCreateReadWrite));
      ASSERT_TRUE(file.SetHeader(c.format));
      // 200 samples are enough for 100 frames of the stereo case; the mono case uses 100 of them.
      const std::vector<float> samples(200, 1000.5F);
      ASSERT_EQ(file.WriteSamples(samples.data(), 100), 100);
      ASSERT_TRUE(file.FlushHeader());
    }
    InfoRecord record;
    ASSERT_TRUE(record.FillFromSoundfile(path, ui));
    EXPECT_EQ(record.bitsPerSample, c.format.bitsPerSample);
    EXPECT_EQ(record.samplingFrequency, c.format.samplesPerSec);
    EXPECT_EQ(record.sampleFormatTag, c.tag);
    const auto bytes = record.Encode();
    ASSERT_TRUE(bytes);
    // The tag is an int16 at offset 3930, low byte first.
    EXPECT_EQ((*bytes)[3930] | ((*bytes)[3931] << 8), c.tag);
    EXPECT_EQ(InfoRecord::Decode(*bytes)->sampleFormatTag, c.tag);
  }
}

TEST(InfoRecord, PacksTimesAndDatesAsDecimalDigits) {
  // 3661.25 s packs as 1 h, 01 min, 01.25 s, giving 1010125.
  EXPECT_EQ(PackedPlayingTime(44100LL * 3661 + 11025, 44100), 1010125);  // 1 h 1 min 1.25 s
  // 59.999875 s packs as 5999, so the hundredths are truncated, not rounded.
  EXPECT_EQ(PackedPlayingTime(8000 * 59 + 7999, 8000), 5999);
  EXPECT_EQ(PackedPlayingTime(100, 0), 0);
  EXPECT_EQ(PackedPlayingTime(2147483647, 1), 2147483647) << "limited, not wrapped";
  EXPECT_EQ(PackedDate(2024, 5, 17), 240517);
  EXPECT_EQ(PackedDate(1999, 12, 31), 991231);
  EXPECT_EQ(PackedClock(14, 3, 58), 14035800);
}

TEST(InfoRecord, LocalToolsAreListedOnceAndAtMostThirtyTwo) {
  InfoRecord r;
  // A second DeClick is refused, the list stops at 32 codes, and DeClick, added first, stays
  // first.
  EXPECT_TRUE(r.AddLocalTool(ToolCode::DeClick));
  EXPECT_FALSE(r.AddLocalTool(ToolCode::DeClick));
  for (int code = 1; code <= 40; ++code)
    r.AddLocalTool(static_cast<ToolCode>(code));
  EXPECT_EQ(r.localTools.size(), 32u);
  EXPECT_EQ(r.localTools[0], ToolCode::DeClick);
  const auto decoded = InfoRecord::Decode(*r.Encode());
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->localTools, r.localTools);
}

TEST(InfoRecord, SetToolAndHistoryStoreTheDescriptorsRecords) {
  InfoRecord r;
  // Filling the field with 0xEE first shows that SetTool clears the rest of it.
  r.parameters.fill(0xEE);
  r.SetTool(testing::NoteTool(ToolCode::DeHiss, "hiss"));
  r.AddHistory(testing::NoteTool(ToolCode::LowPass, "one"));
  r.AddHistory(testing::NoteTool(ToolCode::Notch, "two"));
  EXPECT_EQ(r.toolCode, ToolCode::DeHiss);
  EXPECT_EQ(r.parameters, Note("hiss")) << "the rest of the field is cleared";
  ASSERT_EQ(r.history.size(), 2u);
  EXPECT_EQ(r.history[1].code, ToolCode::Notch);
  EXPECT_EQ(r.history[1].parameters, Note("two"));
}

}  // namespace
}  // namespace velt
