/*
 * Checks the objection bits returned by the source/destination, output-name and two-file checks,
 * and the message picked for a set of bits. Each objection is one bit, and a check returns the
 * bits it found. Given a reporter, a check shows a single message, the one ObjectionMessage picks,
 * and a has-children objection on its own becomes a question instead. A mask argument switches
 * chosen checks off. The fixture builds two trees and two loose files that cover each case.
 */
#include "soundtree/objections.h"

#include <gtest/gtest.h>

#include <string>

#include "soundtree/registry.h"
#include "soundtree/tests/tree_fixture.h"
#include "soundtree/texts.h"

namespace velt {
namespace {

using namespace objection;
using testing::TreeTest;
using testing::WriteSound;

// A tree 00 -> 01 -> 02 -> 05 with 00 -> 03, a second tree OTHER_, and files that belong to none.
class ObjectionTest : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    Result(0, 1);
    Result(1, 2);
    Result(0, 3);
    Result(2, 5);
    WriteSound(dir.File("OTHER.WAV"));
    // With no scripted answers this registers OTHER.WAV under the tree OTHER_, so OTHER_00.WAV is
    // a member of a different tree from TAKE__.
    ASSERT_TRUE(RegisterRoot(dir.File("OTHER.WAV"), false, ui).has_value());
    // These two files exist but belong to no tree.
    WriteSound(dir.File("plain.wav"));
    WriteSound(dir.File("loose.wav"));
  }
};

TEST_F(ObjectionTest, EachObjectionHasItsBitAndItsMessage) {
  const struct {
    const char* what;
    std::string source, destination;
    unsigned bits;
    const char* message;
  } cases[] = {
      {"same file in another case", Member(1), dir.File("take__01.wav"), kSameName, text::kSameName},
      {"not a WAV", dir.File("plain.wav"), dir.File("out.mp3"), kNotWav, text::kNeedWavExtension},
      {"into an unregistered file", Member(1), dir.File("plain.wav"), kOnlySourceRegistered,
       text::kSourceRegisteredOnly},
      {"from an unregistered file", dir.File("plain.wav"), Member(3), kOnlyDestinationRegistered,
       text::kDestinationRegisteredOnly},
      {"a new name a tree would claim", dir.File("plain.wav"), Member(40), kLooksLikeMember,
       text::kMayBeMember},
      {"two trees", Member(1), dir.File("OTHER_00.WAV"), kDifferentTrees | kDifferentSource,
       text::kDifferentSoundtrees},
      {"made from another member", Member(3), Member(5), kDifferentSource, text::kDifferentSource},
      {"not the last of its branch", Member(0), Member(1), kHasChildren, text::kNotLastOfBranch},
      {"nothing against it", Member(2), Member(5), 0, ""},
      {"a new member name", Member(3), Member(40), 0, ""},
      {"two unregistered files", dir.File("plain.wav"), dir.File("loose.wav"), 0, ""},
  };
  // With a null reporter nothing is asked, so the has-children case returns its bit. A member name
  // not yet in use objects only when the source is outside the tree (plain.wav to member 40), not
  // when it comes from member 3.
  for (const auto& c : cases) {
    EXPECT_EQ(CheckSourceDestination(c.source, c.destination, nullptr), c.bits) << c.what;
    EXPECT_EQ(ObjectionMessage(c.bits, false), c.message) << c.what;
  }
}

TEST_F(ObjectionTest, TheLowestBitIsReportedAndSkipSwitchesChecksOff) {
  testing::ScriptedUserInterface report;
  // Two trees also means another source: the lower bit speaks.
  EXPECT_EQ(CheckSourceDestination(Member(1), dir.File("OTHER_00.WAV"), &report),
            kDifferentTrees | kDifferentSource);
  EXPECT_EQ(report.errors, std::vector<std::string>{text::kDifferentSoundtrees});
  // The fourth argument masks checks off: skipping the two-trees bit leaves the different-source
  // bit, whose message is now reported.
  EXPECT_EQ(CheckSourceDestination(Member(1), dir.File("OTHER_00.WAV"), &report, kDifferentTrees),
            kDifferentSource);
  EXPECT_EQ(report.errors.back(), text::kDifferentSource);
  // Masking the only objection returns 0 with no question and no further error.
  EXPECT_EQ(CheckSourceDestination(Member(3), Member(5), &report, kDifferentSource), 0u);
  EXPECT_TRUE(report.asked.empty());
}

TEST_F(ObjectionTest, ADestinationWithChildrenOnlyRaisesTheQuestion) {
  testing::ScriptedUserInterface report;
  EXPECT_EQ(CheckSourceDestination(Member(0), Member(1), &report), kHasChildren) << "No is the safe answer";
  ASSERT_EQ(report.asked.size(), 1u);
  // The key check.not-last lets a script answer the question. Unanswered, it keeps the bit and
  // reports no error.
  EXPECT_EQ(report.asked[0].key, "check.not-last");
  EXPECT_EQ(report.asked[0].text, text::kNotLastOfBranchQuestion);
  report.Answer("check.not-last", "&Yes");
  // Yes clears the objection, so the check returns 0.
  EXPECT_EQ(CheckSourceDestination(Member(0), Member(1), &report), 0u);
  EXPECT_TRUE(report.errors.empty());

  // With another objection beside it there is no question, only the message.
  EXPECT_EQ(CheckSourceDestination(Member(3), Member(1), &report), kDifferentSource | kHasChildren);
  // The count stays at the two earlier questions: with a second bit present no question is added,
  // and only the different-source message is reported.
  EXPECT_EQ(report.asked.size(), 2u);
  EXPECT_EQ(report.errors, std::vector<std::string>{text::kDifferentSource});
}

TEST_F(ObjectionTest, OutputNamesAndToolsWithTwoInputsOrOutputs) {
  // An output objects when it is already a member, when it has the shape of an unused member name,
  // or when it is not .wav.
  EXPECT_EQ(CheckOutputName(Member(1), nullptr), kOutputRegistered);
  EXPECT_EQ(CheckOutputName(Member(40), nullptr), kLooksLikeMember);
  EXPECT_EQ(CheckOutputName(dir.File("mix.aif"), nullptr), kNotWav);
  EXPECT_EQ(CheckOutputName(dir.File("mix.wav"), nullptr), 0u);

  EXPECT_EQ(CheckTwoInputs(dir.File("mix.wav"), dir.File("plain.wav"), dir.File("loose.wav"), nullptr), 0u);
  // The first name matching the second gives kSameName, and the last two matching in any case give
  // kSameInputs.
  EXPECT_EQ(CheckTwoInputs(dir.File("plain.wav"), dir.File("plain.wav"), dir.File("loose.wav"), nullptr),
            kSameName);
  EXPECT_EQ(CheckTwoInputs(dir.File("mix.wav"), dir.File("plain.wav"), dir.File("PLAIN.WAV"), nullptr),
            kSameInputs);
  EXPECT_EQ(CheckTwoOutputs(dir.File("plain.wav"), dir.File("l.wav"), dir.File("r.wav"), nullptr), 0u);
  EXPECT_EQ(CheckTwoOutputs(dir.File("plain.wav"), dir.File("l.wav"), dir.File("L.WAV"), nullptr),
            kSameOutputs);
  // Several bits can come back together: a registered output and a non-WAV one here.
  EXPECT_EQ(CheckTwoOutputs(dir.File("plain.wav"), Member(1), dir.File("r.raw"), nullptr),
            kOutputRegistered | kNotWav);

  testing::ScriptedUserInterface report;
  // With two files involved, the reporter uses the two-file wording of each message.
  CheckTwoOutputs(dir.File("plain.wav"), dir.File("plain.wav"), dir.File("r.raw"), &report);
  EXPECT_EQ(report.errors.back(), text::kSameNameTwoFiles);
  CheckTwoInputs(dir.File("mix.raw"), dir.File("a.wav"), dir.File("b.wav"), &report);
  EXPECT_EQ(report.errors.back(), text::kNeedWavExtensionTwoFiles);
}

TEST(ObjectionMessage, TheLowestBitDecides) {
  const struct {
    unsigned bits;
    bool twoFiles;
    const char* message;
  } cases[] = {
      {kSameName | kNotWav, false, text::kSameName},
      {kSameName, true, text::kSameNameTwoFiles},
      {kNotWav | kOnlySourceRegistered, false, text::kNeedWavExtension},
      {kNotWav, true, text::kNeedWavExtensionTwoFiles},
      {kOnlySourceRegistered | kHasChildren, false, text::kSourceRegisteredOnly},
      {kOnlyDestinationRegistered, false, text::kDestinationRegisteredOnly},
      {kOutputRegistered | kSameOutputs, true, text::kOutputIsMember},
      {kLooksLikeMember, false, text::kMayBeMember},
      {kDifferentTrees | kDifferentSource, false, text::kDifferentSoundtrees},
      {kDifferentSource | kHasChildren, false, text::kDifferentSource},
      {kHasChildren, false, text::kNotLastOfBranch},
      {kSameInputs | kSameOutputs, true, text::kBothInputsSame},
      {kSameOutputs, true, text::kBothOutputsSame},
      {0, false, ""},
  };
  // The rows run from highest to lowest priority, and each message comes from the first bit of the
  // set in that order. twoFiles picks the two-file wording, and 0 gives an empty message.
  for (const auto& c : cases)
    EXPECT_EQ(ObjectionMessage(c.bits, c.twoFiles), c.message) << c.bits;
}

}  // namespace
}  // namespace velt
