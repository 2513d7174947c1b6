/*
 * Checks the text that describes a registered sound file: the fixed wording of the earlier DeClick
 * record, playing times packed into one integer, and the key/value lines and laid-out text built
 * from a member's sound and info files. Values flattens InfoLines into a map, so each test can
 * look up a field by key. The TreeTest fixture supplies the tree and its Member paths, and Result
 * registers a child from a parent number.
 */
#include "soundtree/info_text.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "soundtree/info_record.h"
#include "soundtree/registry.h"
#include "soundtree/tests/tree_fixture.h"
#include "testsupport/files.h"

namespace velt {
namespace {

using testing::NoteTool;
using testing::TreeTest;

// If a key repeats, the later line overwrites the earlier one, so only the last value survives.
std::map<std::string, std::string> Values(const std::string& soundfile, const ToolCatalog& tools) {
  std::map<std::string, std::string> values;
  for (const InfoLine& line : InfoLines(soundfile, tools))
    values[line.key] = line.value;
  return values;
}

TEST(InfoText, TheEarlierDeClickRecordReadsAsItDidWithItsNoBreakSpaces) {
  InfoRecord r;
  // The mode is a bit set of one channel flag and one material flag, and each flag is written as
  // its own words.
  r.oldDeClick.mode = OldDeClickRecord::kStereo | OldDeClickRecord::kMusicAndSpeech;
  r.oldDeClick.threshold = 3.5f;
  r.oldDeClick.smoothing = 0.05f;
  r.oldDeClick.postfiltering = 0.2f;
  r.oldDeClick.dedurev = 1;
  r.oldDeClick.interventions = 12;
  r.oldDeClick.ratio = 0.5f;
  // Numbers print with three decimals (3.5 gives 3.500, 0.05 gives 0.050), dedurev 1 appends
  // Retouch after the postfiltering factor, and each line ends in CR LF with no-break spaces
  // binding the words.
  EXPECT_EQ(OldDeClickText(r),
            "Processing mode:\u00A0stereo, music\u00A0and\u00A0speech.\r\n"
            "Detection\u00A0threshold:\u00A03.500, Smoothing\u00A0factor:\u00A00.050,\r\n"
            "Postfiltering\u00A0factor:\u00A00.200,Retouch,\r\n"
            "Total number of interventions: 12,\r\n"
            "Processing time/play time ratio: 0.500.");

  r.oldDeClick.mode = OldDeClickRecord::kPseudostereo | OldDeClickRecord::kMusic;
  r.oldDeClick.dedurev = 0;
  // Each off flag replaces its value with the word off, and dedurev 0 drops Retouch.
  r.detectionOff = r.smoothingOff = r.postfilteringOff = 1;
  EXPECT_EQ(OldDeClickText(r),
            "Processing mode:\u00A0pseudostereo\u00A0, music.\r\n"
            "Detection\u00A0off, Smoothing\u00A0off,\r\n"
            "Postfiltering\u00A0off,\r\n"
            "Total number of interventions: 12,\r\n"
            "Processing time/play time ratio: 0.500.");

  // Tool code 0 on a result selects this record; a root has no parameters of its own.
  ToolCatalog tools;
  EXPECT_EQ(ProcessingParameters(r, tools), OldDeClickText(r));
  // Once root is set, the DeClick text is no longer shown; the local tools are listed by name,
  // joined by commas and closed with a period.
  r.root = 1;
  r.localTools = {ToolCode::FadeIn, ToolCode::Reverse};
  EXPECT_EQ(ProcessingParameters(r, tools), "Local processing: Fade In, Reverse.");
}

TEST(InfoText, PlayingTimesTakeTheirFourForms) {
  const struct {
    std::int32_t packed;
    const char* text;
  } cases[] = {
      {1010125, " 1 hrs   1 min   1 sec"},
      {12345600, "12 hrs  34 min  56 sec"},
      {11550, " 1 min  15 sec"},
      {4200, "42 sec"},
      {100, " 1 sec"},
      {50, "1 sec"},
  };
  // The packed value reads as decimal HHMMSSCC, so 11550 is 1 min 15 s 50 hundredths. Hundredths
  // are dropped (15 sec, not 16), leading zero units are left out, and each number is
  // right-aligned in two places. Only a time under a second, such as 50, takes the fourth form: an
  // unpadded 1 sec.
  for (const auto& c : cases)
    EXPECT_EQ(PlayingTimeText(c.packed), c.text) << c.packed;
}

TEST_F(TreeTest, TheInfoViewShowsARootAndAChainResult) {
  const ToolCatalog tools = testing::NoteCatalog();
  // The fixture's root is a 44 + 1600 byte file at 8000 Hz, 16-bit mono, so it is a tenth of a
  // second long and its time takes the under-a-second form.
  auto root = Values(Member(0), tools);
  EXPECT_EQ(root["file"], "TAKE__00.WAV");
  EXPECT_EQ(root["format"], "WAVE");
  EXPECT_EQ(root["resolution"], "16 bits per sample");
  EXPECT_EQ(root["frequency"], "8000 Hz");
  EXPECT_EQ(root["length"], std::to_string(44 + 1600) + " bytes");
  EXPECT_EQ(root["channels"], "mono");
  EXPECT_EQ(root["playingTime"], "1 sec");
  EXPECT_EQ(root["processingTool"], "Root file (Velt)");
  // A root has no source, so the key is missing rather than empty; count is used because
  // operator[] would insert the key.
  EXPECT_EQ(root.count("sourceFile"), 0u);
  EXPECT_EQ(root["processingParameters"], "");

  Result(0, 1, NoteTool(ToolCode::DeNoise, "first"));
  testing::WriteSound(Member(2), 16000, 2);
  const NoteTool chain(ToolCode::UserDefined, "chain");
  const NoteTool low(ToolCode::LowPass, "step 1");
  const NoteTool hiss(ToolCode::DeHiss, "step 2");
  const ToolDescriptor* steps[] = {&low, &hiss};
  // The chain run records its own note, then each step's tool and note in order. The two later
  // non-whole-file runs into the same destination only add their tools as local processing.
  ASSERT_TRUE(RegisterResult(Member(1), Member(2), chain, steps, true, ui));
  ASSERT_TRUE(RegisterResult(Member(1), Member(2), NoteTool(ToolCode::DeNoise), false, ui));
  ASSERT_TRUE(RegisterResult(Member(1), Member(2), NoteTool(ToolCode::FadeIn), false, ui));

  auto result = Values(Member(2), tools);
  EXPECT_EQ(result["channels"], "stereo");
  EXPECT_EQ(result["playingTime"], " 2 sec");
  // Each source is tagged by whether it is the root or a derivative.
  EXPECT_EQ(result["sourceFile"], Member(1) + " (derivative)");
  EXPECT_EQ(Values(Member(1), tools)["sourceFile"], Member(0) + " (root)");
  EXPECT_EQ(result["processingTool"], "User-defined filter");
  // The date depends on the clock, so only its length is compared, against a sample of the same
  // shape.
  EXPECT_EQ(result["processingDate"].size(), std::string("24-05-17, 14:03").size());
  EXPECT_EQ(result["processingParameters"],
            "Note: chain\r\nLowPass Filter:\r\nNote: step 1\r\nDeHiss:\r\nNote: step 2\r\n"
            "Local processing: DeNoise, Fade In.");

  // InfoText pads each label to 24 characters ("Processing tool:" is 16, plus 8 spaces) and ends
  // lines with a plain newline. A multi-line value continues under the value column, so each CR LF
  // in the parameters becomes a newline plus 24 spaces.
  const std::string text = InfoText(Member(2), tools);
  EXPECT_NE(text.find("Processing tool:        User-defined filter\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Processing parameters:  Note: chain\n" + std::string(24, ' ') + "LowPass Filter:\n"),
            std::string::npos)
      << text;
}

TEST_F(TreeTest, TheInfoViewOfAGoneOrEmptyFileAndOfADamagedRecord) {
  const ToolCatalog tools;
  Result(0, 1);
  // The info file outlives the sound, so the recorded format still shows and the length is marked
  // deleted.
  testing::Run("rm " + Member(1));
  auto gone = Values(Member(1), tools);
  EXPECT_EQ(gone["length"], "0 (deleted)");
  EXPECT_EQ(gone["format"], "WAVE");

  // A sound of length 0 leaves a 44-byte file with no samples, so every format field reads (void)
  // while the length still counts the bytes.
  testing::WriteSound(Member(2), 0);
  ASSERT_TRUE(RegisterResult(Member(0), Member(2), NoteTool(), true, ui));
  auto empty = Values(Member(2), tools);
  EXPECT_EQ(empty["length"], "44 bytes");
  for (const char* key : {"format", "resolution", "frequency", "channels", "playingTime"}) {
    EXPECT_EQ(empty[key], "(void)") << key;
  }

  // A first-generation record: code 0 names the earlier DeClick and its record.
  InfoRecord old;
  old.parentIsRoot = 1;
  old.sourceFile = Member(0);
  old.oldDeClick.mode = OldDeClickRecord::kMono | OldDeClickRecord::kMusic;
  ASSERT_TRUE(old.Save(InfoFilePath(Member(2)), ui));
  auto first = Values(Member(2), tools);
  EXPECT_EQ(first["processingTool"], "DeClick");
  // Only the opening line of the earlier DeClick text, for mono music, is checked.
  EXPECT_EQ(first["processingParameters"].find("Processing mode:\u00A0mono, music.\r\n"), 0u);

  // Three bytes cannot hold a record, so the whole view collapses to one error line that states
  // the size found.
  testing::WriteBytes(InfoFilePath(Member(2)), {1, 2, 3});
  const auto lines = InfoLines(Member(2), tools);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].key, "error");
  EXPECT_NE(lines[0].value.find("is damaged: it holds 3 bytes"), std::string::npos) << lines[0].value;
}

}  // namespace
}  // namespace velt
