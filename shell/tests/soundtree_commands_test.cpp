// velt register, tree, info, rm and refresh end to end: the built program on real files.
#include <gtest/gtest.h>

#include <string>

#include "soundtree/info_record.h"
#include "soundtree/registry.h"
#include "soundtree/texts.h"
#include "testsupport/files.h"
#include "testsupport/programs.h"
#include "testsupport/scripted_user_interface.h"
#include "testsupport/signals.h"

namespace velt {
namespace {

using Outcome = testing::ProgramOutcome;

// Runs the built program with no scratch folder of its own, so every path given to it is absolute.
Outcome Velt(const std::string& arguments) {
  return testing::RunProgram(VELT_EXECUTABLE, arguments);
}

// One second of mono 16-bit sound at 8000 Hz: 8000 frames, which the rate checks below count on.
void WriteSound(const std::string& path) {
  testing::WriteCanonicalWave(path, 1, 8000, 16, testing::Sine(8000, 1, 440, 8000, 1000));
}

// A tool that leaves no parameters, as results are registered by the run frame.
const NamedToolDescriptor kFadeIn(ToolCode::FadeIn, "Fade In");

// Each test gets a fresh scratch folder that holds the tree's soundfiles, .SFM and .INF files.
class SoundtreeCommands : public ::testing::Test {
 protected:
  // TAKE.WAV registered, then 01 from 00, 02 from 01 and 03 from 00.
  void GrowTree() {
    WriteSound(dir.File("TAKE.WAV"));
    const Outcome registered = Velt("register --yes " + dir.File("TAKE.WAV"));
    ASSERT_EQ(registered.status, 0) << registered.out;
    // Registering TAKE.WAV under its default tree name prints only the root member's path,
    // TAKE__00.WAV.
    ASSERT_EQ(registered.out, Member(0) + "\n");
    testing::ScriptedUserInterface ui;
    // The pairs are (parent, node): 01 and 03 hang from the root and 02 from 01, so the tree is
    // two levels deep. Each result is registered in-process, and a failure shows the first error
    // the scripted interface collected.
    for (auto [from, node] : {std::pair{0, 1}, {1, 2}, {0, 3}}) {
      WriteSound(Member(node));
      ASSERT_TRUE(RegisterResult(Member(from), Member(node), kFadeIn, true, ui)) << ui.errors.at(0);
    }
  }
  // Works only for nodes 0 to 9: node 3 gives TAKE__03.WAV, while node 10 would give
  // TAKE__010.WAV.
  std::string Member(int node) const { return dir.File("TAKE__0" + std::to_string(node) + ".WAV"); }

  testing::ScratchDir dir;
};

TEST_F(SoundtreeCommands, RegisterCopiesOrRenamesUnderTheChosenName) {
  WriteSound(dir.File("take.wav"));
  // Without --yes and with no terminal, the question is shown and the answer that copies is taken,
  // so take.wav stays in place next to the new tree file and info record.
  const Outcome copied = Velt("register " + dir.File("take.wav"));
  EXPECT_EQ(copied.status, 0) << copied.out;
  EXPECT_TRUE(Has(copied, "The new file name will be take__00.WAV.")) << "asked, and the safe answer taken";
  EXPECT_TRUE(Has(copied, dir.File("take__00.WAV") + "\n"));
  EXPECT_TRUE(testing::FileExists(dir.File("take.wav")));
  EXPECT_TRUE(testing::FileExists(dir.File("take__.SFM")));
  EXPECT_TRUE(testing::FileExists(dir.File("take__00.INF")));

  WriteSound(dir.File("SIDE.WAV"));
  // A two-letter name is padded with underscores to six characters, and --rename moves the source
  // instead of copying it.
  const Outcome renamed = Velt("register --name AB --rename --yes " + dir.File("SIDE.WAV"));
  EXPECT_EQ(renamed.status, 0) << renamed.out;
  EXPECT_EQ(renamed.out, dir.File("AB____00.WAV") + "\n");
  EXPECT_FALSE(testing::FileExists(dir.File("SIDE.WAV")));
  EXPECT_TRUE(testing::FileExists(dir.File("AB____.SFM")));

  WriteSound(dir.File("SIDE2.WAV"));
  const Outcome exists = Velt("register --name AB --yes " + dir.File("SIDE2.WAV"));
  EXPECT_EQ(exists.status, 1);
  EXPECT_TRUE(Has(exists, text::kSoundtreeExists)) << exists.out;
  const Outcome reserved = Velt("register --name result " + dir.File("SIDE2.WAV"));
  EXPECT_EQ(reserved.status, 1);
  EXPECT_TRUE(Has(reserved, text::kNameNotAllowed)) << reserved.out;
  // Asking for both --copy and --rename is a usage error, with status 2 instead of the 1 of the
  // other refusals.
  EXPECT_EQ(Velt("register --copy --rename " + dir.File("SIDE2.WAV")).status, 2);
  const Outcome missing = Velt("register " + dir.File("gone.wav"));
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(Has(missing, "Couldn't open a file " + dir.File("gone.wav") + ".")) << missing.out;
  // None of the refused registrations leaves a member file behind.
  EXPECT_FALSE(testing::FileExists(dir.File("SIDE2_00.WAV")));
}

TEST_F(SoundtreeCommands, ATakenTreeNameIsAnsweredWithTheWayThatKeepsTheOtherTree) {
  WriteSound(dir.File("Konzert 1958 A.wav"));
  WriteSound(dir.File("Konzert 1958 B.wav"));
  ASSERT_EQ(Velt("register --yes " + testing::Quoted(dir.File("Konzert 1958 A.wav"))).status, 0);
  // KonzeB and Konze1 are taken as well, by a file that belongs to no tree and by a tree.
  WriteSound(dir.File("KonzeB00.WAV"));
  // A one-byte .SFM makes Konze1 taken even though it holds no valid tree, and the list of free
  // names must leave it out.
  testing::WriteBytes(dir.File("Konze1.SFM"), {0});
  const Outcome taken = Velt("register --yes " + testing::Quoted(dir.File("Konzert 1958 B.wav")));
  EXPECT_EQ(taken.status, 1);
  EXPECT_TRUE(Has(taken, text::kSoundtreeExists)) << taken.out;
  EXPECT_TRUE(Has(taken, "The tree name \"Konzer\" (from Konzert 1958 B.wav) belongs to the soundtree " +
                             dir.File("Konzer.SFM") +
                             ". To keep that tree, register this file under another tree name with --name "
                             "(free ones nearby: Konze2, Konze3, Konze4)."))
      << taken.out;
  EXPECT_TRUE(Has(taken, "Example: velt register --name Konze2 '" + dir.File("Konzert 1958 B.wav") + "'"))
      << taken.out;
  // The way out works and the first tree is untouched.
  const Outcome named =
      Velt("register --yes --name Konze2 " + testing::Quoted(dir.File("Konzert 1958 B.wav")));
  EXPECT_EQ(named.status, 0) << named.out;
  EXPECT_TRUE(testing::FileExists(dir.File("Konze200.WAV")));
  EXPECT_TRUE(testing::FileExists(dir.File("Konzer00.WAV")));
  EXPECT_TRUE(testing::FileExists(dir.File("Konzer.SFM")));
  // With --name the name given is the one reported.
  const Outcome again =
      Velt("register --yes --name Konze2 " + testing::Quoted(dir.File("Konzert 1958 A.wav")));
  // The root file of the Konzer tree is registered again under Konze2, which is now taken; with
  // --name the reported name is the one given, not one derived from the file name.
  EXPECT_EQ(again.status, 1);
  EXPECT_TRUE(Has(again, "The tree name \"Konze2\" (from Konzert 1958 A.wav)")) << again.out;
}

TEST_F(SoundtreeCommands, AdjustRateKeepsAMembersInfoRecordInStep) {
  ASSERT_NO_FATAL_FAILURE(GrowTree());
  const Outcome before = Velt("info " + Member(1));
  EXPECT_TRUE(Has(before, "8000 Hz")) << before.out;
  // Changing only the rate keeps the 8000 frames, so at 4000 Hz they play for two seconds.
  const Outcome adjusted = Velt("adjust-rate " + Member(1) + " --rate 4000");
  ASSERT_EQ(adjusted.status, 0) << adjusted.out;
  const Outcome info = Velt("info --json " + Member(1));
  EXPECT_TRUE(Has(info, "\"samplesPerSec\":4000")) << info.out;
  InfoRecord record;
  testing::ScriptedUserInterface ui;
  ASSERT_TRUE(record.Load(InfoFilePath(Member(1)), ui));
  EXPECT_EQ(record.samplingFrequency, 4000);
  EXPECT_EQ(record.length, 8000);
  EXPECT_EQ(record.playingTime, PackedPlayingTime(8000, 4000));  // two seconds now
  EXPECT_FALSE(Has(Velt("info " + Member(1)), "the info record says")) << "the two agree";

  // A header changed behind the registry's back: both are shown, marked.
  record.samplingFrequency = 8000;
  ASSERT_TRUE(record.Save(InfoFilePath(Member(1)), ui));
  const Outcome differs = Velt("info " + Member(1));
  EXPECT_TRUE(Has(differs,
                  "! the info record says 8000 Hz and 8000 frames (1.000); the header, which is what "
                  "plays, says 4000 Hz and 8000 frames (2.000)"))
      << differs.out;
}

TEST_F(SoundtreeCommands, TreeDrawsTheFamilyAndItsJson) {
  ASSERT_NO_FATAL_FAILURE(GrowTree());
  const Outcome tree = Velt("tree " + Member(2));
  EXPECT_EQ(tree.status, 0) << tree.out;
  // Children are drawn under their parent in node order; naming any member, here 02, draws the
  // whole tree from its root.
  EXPECT_EQ(tree.out, "TAKE__00\n|-- TAKE__01\n|   `-- TAKE__02\n`-- TAKE__03\n");

  const Outcome json = Velt("tree --json " + dir.File("TAKE__.SFM"));
  EXPECT_EQ(json.status, 0) << json.out;
  EXPECT_TRUE(Has(json, "\"soundtree\":\"" + dir.File("TAKE__.SFM") + "\"")) << json.out;
  EXPECT_TRUE(Has(json, "{\"node\":2,\"name\":\"TAKE__02\",\"file\":\"" + Member(2) +
                            "\",\"depth\":2,\"parent\":1,\"children\":0,\"mark\":0,\"deleted\":false"))
      << json.out;

  const Outcome notMember = Velt("tree " + dir.File("TAKE.WAV"));
  EXPECT_EQ(notMember.status, 1);
  EXPECT_TRUE(Has(notMember, "The file " + dir.File("TAKE.WAV") + " is not part of a soundtree."))
      << notMember.out;

  // A 3-byte tree file replaces the valid one, and the message gives both the size found and the
  // 1258 bytes expected.
  testing::WriteBytes(dir.File("TAKE__.SFM"), {0, 1, 2});
  const Outcome damaged = Velt("tree " + Member(1));
  EXPECT_EQ(damaged.status, 1);
  EXPECT_TRUE(Has(damaged, "is damaged: it holds 3 bytes instead of 1258")) << damaged.out;
}

TEST_F(SoundtreeCommands, InfoShowsTheSoundtreeInfoOfARegisteredFile) {
  ASSERT_NO_FATAL_FAILURE(GrowTree());
  const Outcome info = Velt("info " + Member(2));
  EXPECT_EQ(info.status, 0) << info.out;
  EXPECT_TRUE(Has(info, "  soundtree info\n    File name:")) << info.out;
  EXPECT_TRUE(Has(info, "Source file:            " + Member(1) + " (derivative)\n")) << info.out;
  EXPECT_TRUE(Has(info, "Processing tool:        Fade In\n")) << info.out;

  // Several files may be asked for at once; a file that belongs to no tree gets a null soundtree
  // entry instead of an error.
  const Outcome json = Velt("info --json " + Member(0) + " " + dir.File("TAKE.WAV"));
  EXPECT_EQ(json.status, 0) << json.out;
  EXPECT_TRUE(Has(json, "\"processingTool\":\"Root file (Velt)\"")) << json.out;
  EXPECT_TRUE(Has(json, "\"soundtree\":null")) << "TAKE.WAV belongs to no tree: " << json.out;

  const Outcome plain = Velt("info " + dir.File("TAKE.WAV"));
  EXPECT_FALSE(Has(plain, "soundtree info"));
}

TEST_F(SoundtreeCommands, RmDeletesMembersByTheTreesRules) {
  ASSERT_NO_FATAL_FAILURE(GrowTree());
  const Outcome middle = Velt("rm --yes " + Member(1));
  EXPECT_EQ(middle.status, 0) << middle.out;
  EXPECT_FALSE(testing::FileExists(Member(1)));
  // Deleting a member that has a child removes its soundfile but keeps its node, marked (D), so 02
  // keeps its parent.
  EXPECT_EQ(Velt("tree " + Member(0)).out, "TAKE__00\n|-- TAKE__01 (D)\n|   `-- TAKE__02\n`-- TAKE__03\n");
  EXPECT_EQ(Velt("rm --yes " + Member(1)).status, 1) << "already gone";

  const Outcome root = Velt("rm --yes " + Member(0));
  EXPECT_EQ(root.status, 1);
  EXPECT_TRUE(Has(root, text::kRootNotEmpty)) << root.out;

  const Outcome tree = Velt("rm --tree " + Member(3));
  // rm --tree shows a warning, and with no terminal to answer it the run ends with status 4 and
  // deletes nothing.
  EXPECT_EQ(tree.status, 4) << "no terminal to answer the warning: nothing goes";
  EXPECT_TRUE(Has(tree, "WARNING\nIf you proceed all files comprising a soundtree")) << tree.out;
  EXPECT_TRUE(testing::FileExists(Member(3)));

  // Removing the whole tree takes every member, the tree file and the info records, but not
  // TAKE.WAV, which registration copied instead of renaming.
  EXPECT_EQ(Velt("rm --tree --yes " + dir.File("TAKE__.SFM")).status, 0);
  for (int n : {0, 2, 3})
    EXPECT_FALSE(testing::FileExists(Member(n))) << n;
  EXPECT_FALSE(testing::FileExists(dir.File("TAKE__.SFM")));
  EXPECT_FALSE(testing::FileExists(dir.File("TAKE__01.INF")));
  EXPECT_TRUE(testing::FileExists(dir.File("TAKE.WAV")));
}

TEST_F(SoundtreeCommands, RmTakesTheLastRootOnlyWhenTheQuestionIsAnswered) {
  WriteSound(dir.File("TAKE.WAV"));
  ASSERT_EQ(Velt("register --yes " + dir.File("TAKE.WAV")).status, 0);
  const Outcome unanswered = Velt("rm " + Member(0));
  // Even a root with no children is deleted only on an answer; without a terminal the status is 4
  // and the file stays.
  EXPECT_EQ(unanswered.status, 4);
  EXPECT_TRUE(Has(unanswered, "Are you sure you want to delete the ROOT file?")) << unanswered.out;
  EXPECT_TRUE(testing::FileExists(Member(0)));
  EXPECT_EQ(Velt("rm --yes " + Member(0)).status, 0);
  EXPECT_FALSE(testing::FileExists(Member(0)));
  // Deleting the last root also removes the tree file.
  EXPECT_FALSE(testing::FileExists(dir.File("TAKE__.SFM")));
}

TEST_F(SoundtreeCommands, RefreshReportsWhatItRepaired) {
  ASSERT_NO_FATAL_FAILURE(GrowTree());
  // The member's file is removed with the shell's rm, behind the registry's back, and a new
  // TAKE__07.WAV appears that the tree does not yet list.
  testing::Run("rm " + Member(3));
  WriteSound(Member(7));
  const Outcome refresh = Velt("refresh " + Member(0));
  EXPECT_EQ(refresh.status, 0) << refresh.out;
  EXPECT_EQ(refresh.out,
            "TAKE__03: its soundfile is gone, removed from the tree\n"
            "TAKE__07: joined the tree under TAKE__00\n");
  // A second refresh finds nothing to repair and says so.
  const Outcome again = Velt("refresh " + Member(0));
  EXPECT_TRUE(Has(again, "is up to date")) << again.out;
  EXPECT_EQ(Velt("tree " + Member(0)).out, "TAKE__00\n|-- TAKE__01\n|   `-- TAKE__02\n`-- TAKE__07\n");
}

}  // namespace
}  // namespace velt
