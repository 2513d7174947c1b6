/*
 * Checks the registry that turns sound files into soundtree members and keeps their records. It
 * covers registering a root (asking, naming, copying or renaming, writing the .SFM tree file and
 * the .INF info file) and registering results with their tool history or local processing. It also
 * covers default output names, deleting members, the root or a whole tree, and refreshing a tree
 * against the files in its folder. Tests read the tree back with OpenTree or SoundtreeFile::Decode
 * and compare NodeEntry rows. A ScriptedUserInterface answers questions by key, and unanswered
 * ones take the cautious choice.
 */
#include "soundtree/registry.h"

#include <fmt/printf.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/companion_file.h"
#include "soundtree/info_record.h"
#include "soundtree/member_names.h"
#include "soundtree/tests/tree_fixture.h"
#include "soundtree/texts.h"
#include "soundtree/tree_view.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"

namespace velt {
namespace {

using testing::FileExists;
using testing::NoteTool;
using testing::ReadBytes;
using testing::ScratchDir;
using testing::ScriptedUserInterface;
using testing::TreeTest;
using testing::WriteSound;

// A local interface keeps load errors out of the test's own error list; the first one is shown if
// loading fails, and the record is returned either way.
InfoRecord LoadInfo(const std::string& soundfile) {
  ScriptedUserInterface ui;
  InfoRecord info;
  EXPECT_TRUE(info.Load(InfoFilePath(soundfile), ui)) << (ui.errors.empty() ? "" : ui.errors[0]);
  return info;
}

TEST(RegisterRoot, CopiesTheFileToTheProposedRootNameAndWritesTreeAndInfo) {
  ScratchDir dir;
  WriteSound(dir.File("TAKE.WAV"), 800, 2);
  ScriptedUserInterface ui;
  // Answers are scripted by question key. With the second argument true, three questions come in
  // order: confirm, change the proposed name, then copy or rename.
  ui.Answer("register.confirm", "&Yes");
  ui.Answer("register.change-name", "&No");
  ui.Answer("register.copy-or-rename", "&Copy");
  RegisterOutcome outcome{};
  const auto root = RegisterRoot(dir.File("TAKE.WAV"), true, ui, &outcome);
  ASSERT_EQ(root, dir.File("TAKE__00.WAV"));
  EXPECT_EQ(outcome, RegisterOutcome::Registered);
  ASSERT_EQ(ui.asked.size(), 3u);
  EXPECT_EQ(ui.asked[0].text, "Do you want to register this file?");
  EXPECT_EQ(ui.asked[1].text, "The new file name will be TAKE__00.WAV. Do you want to change it?");
  EXPECT_EQ(ui.asked[2].text, "Do you want to copy this file into a new one or do you want to rename it?");
  EXPECT_TRUE(ui.errors.empty());

  // Copy leaves the original byte-identical in place, and only the new root is registered.
  EXPECT_EQ(ReadBytes(dir.File("TAKE.WAV")), ReadBytes(dir.File("TAKE__00.WAV")));
  EXPECT_TRUE(IsRegistered(*root));
  EXPECT_FALSE(IsRegistered(dir.File("TAKE.WAV")));
  const InfoRecord info = LoadInfo(*root);
  EXPECT_EQ(info.root, 1);
  EXPECT_EQ(info.stereo, 1);
  EXPECT_EQ(info.length, 800);
  EXPECT_EQ(info.path, *root);
  // A new tree holds just the root: the highest used number is 0 and one node is in use.
  const auto tree = SoundtreeFile::Decode(ReadBytes(dir.File("TAKE__.SFM")));
  ASSERT_TRUE(tree.has_value());
  EXPECT_EQ(tree->rootPath, *root);
  EXPECT_EQ(tree->highest, 0);
  EXPECT_EQ(tree->UsedCount(), 1);
}

TEST(RegisterRoot, AnEnteredNameIsPaddedAndRefusedNamesAreAskedAgain) {
  ScratchDir dir;
  WriteSound(dir.File("TAKE.WAV"));
  const std::vector<std::uint8_t> original = ReadBytes(dir.File("TAKE.WAV"));
  ScriptedUserInterface ui;
  ui.Answer("register.change-name", "&Yes");
  // Answers to one key are used in order. The first two names are refused with their messages and
  // asked for again, then AB is padded to AB____.
  ui.AnswerText("register.name", "TOOLONG");
  ui.AnswerText("register.name", "RESULT");
  ui.AnswerText("register.name", "AB");
  ui.Answer("register.copy-or-rename", "&Rename");
  const auto root = RegisterRoot(dir.File("TAKE.WAV"), false, ui);
  ASSERT_EQ(root, dir.File("AB____00.WAV"));
  EXPECT_EQ(ui.errors, (std::vector<std::string>{text::kNameTooLong, text::kNameNotAllowed}));
  // Rename moves the file, so TAKE.WAV is gone and the root holds the original bytes.
  EXPECT_FALSE(FileExists(dir.File("TAKE.WAV"))) << "renamed";
  EXPECT_EQ(ReadBytes(*root), original);
  EXPECT_TRUE(FileExists(dir.File("AB____.SFM")));
  EXPECT_TRUE(FileExists(dir.File("AB____00.INF")));
}

TEST(RegisterRoot, ALowerCaseFileGetsAnUpperCaseMemberNameAndLowerCaseCompanions) {
  ScratchDir dir;
  WriteSound(dir.File("take.wav"));
  ScriptedUserInterface ui;
  const auto root = RegisterRoot(dir.File("take.wav"), false, ui);  // safe choices: keep the name, copy
  // The stem keeps the source's lower case while the extensions are written in upper case.
  ASSERT_EQ(root, dir.File("take__00.WAV"));
  EXPECT_TRUE(FileExists(dir.File("take.wav")));
  EXPECT_TRUE(FileExists(dir.File("take__.SFM")));
  EXPECT_TRUE(FileExists(dir.File("take__00.INF")));
}

TEST(RegisterRoot, DeclinedCancelledAndRefusedRegistrationsChangeNothing) {
  struct Case {
    const char* what;
    void (*script)(ScriptedUserInterface&);
    RegisterOutcome outcome;
    const char* error;
  };
  const Case cases[] = {
      {"No to registering", [](ScriptedUserInterface& ui) { ui.Answer("register.confirm", "&No"); },
       RegisterOutcome::Declined, nullptr},
      {"Cancel at the name",
       [](ScriptedUserInterface& ui) {
         ui.Answer("register.confirm", "&Yes");
         ui.Answer("register.change-name", "&Cancel");
       },
       RegisterOutcome::Declined, nullptr},
      {"name dialog cancelled",
       [](ScriptedUserInterface& ui) {
         ui.Answer("register.confirm", "&Yes");
         ui.Answer("register.change-name", "&Yes");
         ui.AnswerText("register.name", std::nullopt);
       },
       RegisterOutcome::Declined, nullptr},
      {"a refused name given for ever",
       [](ScriptedUserInterface& ui) {
         ui.Answer("register.confirm", "&Yes");
         ui.Answer("register.change-name", "&Yes");
         ui.AnswerText("register.name", "RESULT");
       },
       RegisterOutcome::Declined, text::kNameNotAllowed},
      {"the tree exists",
       [](ScriptedUserInterface& ui) {
         ui.Answer("register.confirm", "&Yes");
         ui.Answer("register.change-name", "&Yes");
         ui.AnswerText("register.name", "OLD");
       },
       RegisterOutcome::Refused, text::kSoundtreeExists},
      {"the root's name is another file's",
       [](ScriptedUserInterface& ui) {
         ui.Answer("register.confirm", "&Yes");
         ui.Answer("register.change-name", "&Yes");
         ui.AnswerText("register.name", "BUSY");
       },
       RegisterOutcome::Refused, "The file "},
  };
  // Each case gets a fresh folder holding TAKE.WAV, a three-byte OLD___.SFM and BUSY__00.WAV. It
  // then checks that the source stays, no TAKE__ file appears, and both other files are unchanged
  // byte for byte.
  for (const Case& c : cases) {
    ScratchDir dir;
    WriteSound(dir.File("TAKE.WAV"));
    // The name OLD meets this existing tree file, and the name BUSY meets the existing
    // BUSY__00.WAV.
    testing::WriteBytes(dir.File("OLD___.SFM"), {1, 2, 3});
    WriteSound(dir.File("BUSY__00.WAV"), 10);
    const auto busy = ReadBytes(dir.File("BUSY__00.WAV"));
    ScriptedUserInterface ui;
    c.script(ui);
    RegisterOutcome outcome{};
    // Declined covers every way the user backs out, including giving only refused names. Refused
    // is a conflict with files already present, reported as an error.
    EXPECT_FALSE(RegisterRoot(dir.File("TAKE.WAV"), true, ui, &outcome).has_value()) << c.what;
    EXPECT_EQ(outcome, c.outcome) << c.what;
    if (c.error) {
      ASSERT_FALSE(ui.errors.empty()) << c.what;
      // The last error is matched at its start, which lets the BUSY case give only its opening
      // words.
      EXPECT_EQ(ui.errors.back().find(c.error), 0u) << c.what << ": " << ui.errors.back();
    } else {
      EXPECT_TRUE(ui.errors.empty()) << c.what;
    }
    EXPECT_TRUE(FileExists(dir.File("TAKE.WAV"))) << c.what;
    EXPECT_FALSE(FileExists(dir.File("TAKE__00.WAV"))) << c.what;
    EXPECT_FALSE(FileExists(dir.File("TAKE__.SFM"))) << c.what;
    EXPECT_EQ(ReadBytes(dir.File("BUSY__00.WAV")), busy) << c.what;
    EXPECT_EQ(ReadBytes(dir.File("OLD___.SFM")), (std::vector<std::uint8_t>{1, 2, 3})) << c.what;
  }
}

TEST(RegisterRoot, AFileThatAlreadyHasTheRootsNameIsRegisteredWhereItIs) {
  ScratchDir dir;
  WriteSound(dir.File("SIDE__00.WAV"));
  ScriptedUserInterface ui;
  EXPECT_EQ(RegisterRoot(dir.File("SIDE__00.WAV"), false, ui), dir.File("SIDE__00.WAV"));
  // The file already has the root's name, so there is nothing to copy or rename and only one
  // question is asked.
  ASSERT_EQ(ui.asked.size(), 1u) << "nothing to copy or rename";
  EXPECT_TRUE(IsRegistered(dir.File("SIDE__00.WAV")));
  // A second registration meets the tree it made.
  EXPECT_FALSE(RegisterRoot(dir.File("SIDE__00.WAV"), false, ui).has_value());
  EXPECT_EQ(ui.errors, std::vector<std::string>{text::kSoundtreeExists});
}

TEST(RegisterRoot, ARawFileGetsNoInfoFile) {
  ScratchDir dir;
  testing::WriteBytes(dir.File("SIDE.RAW"), std::vector<std::uint8_t>(400, 7));
  ScriptedUserInterface ui;
  const auto root = RegisterRoot(dir.File("SIDE.RAW"), false, ui);
  ASSERT_EQ(root, dir.File("SIDE__00.WAV"));
  EXPECT_TRUE(FileExists(dir.File("SIDE__.SFM")));
  // A raw source still becomes a .WAV member with a tree file, but gets no info record, and this
  // is not an error.
  EXPECT_FALSE(FileExists(dir.File("SIDE__00.INF")));
  EXPECT_TRUE(ui.errors.empty());
}

TEST(RegisterRoot, AFolderTooDeepForTheInfoFilesIsRefused) {
  ScratchDir dir;
  std::string folder = dir.path();
  // Nest folders until the path passes 140 characters, so the info file paths exceed the limit
  // named in the error.
  while (folder.size() < 140) {
    folder += "/deeper_folder";
    ASSERT_EQ(testing::Run("mkdir -p " + folder), 0);
  }
  WriteSound(folder + "/TAKE.WAV");
  ScriptedUserInterface ui;
  EXPECT_FALSE(RegisterRoot(folder + "/TAKE.WAV", false, ui).has_value());
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_NE(ui.errors[0].find("at most 143 characters"), std::string::npos);
  // The refusal comes before anything is copied.
  EXPECT_FALSE(FileExists(folder + "/TAKE__00.WAV"));
}

TEST_F(TreeTest, ResultsGetTheLowestFreeMemberNumber) {
  // The default output is the lowest free member number, so after member 2 is deleted it is
  // offered again ahead of 4.
  EXPECT_EQ(DefaultOutputName(Member(0), true, ui), Member(1));
  Result(0, 1);
  Result(1, 2);
  EXPECT_EQ(DefaultOutputName(Member(2), true, ui), Member(3));
  Result(0, 3);
  ASSERT_EQ(DeleteMember(Member(2), ui), MemberDeletion::Removed);
  EXPECT_EQ(DefaultOutputName(Member(3), true, ui), Member(2));
  // A RESULT file with the flag false counts up as NextResultName does.
  EXPECT_EQ(DefaultOutputName(dir.File("RESULT9.WAV"), false, ui), dir.File("RESULT10.WAV"));
  EXPECT_TRUE(ui.errors.empty());
}

TEST_F(TreeTest, AFullTreeRefusesANewResultInsteadOfReusingMember99) {
  for (int n = 1; n < 99; ++n)
    Result(0, n);
  // Members 1 to 98 are used, so 99 is the last free number. Once 99 is taken, the call fails with
  // the tree-full message instead of offering 99 again, and member 99's bytes stay as they were.
  EXPECT_EQ(DefaultOutputName(Member(5), true, ui), Member(99));
  Result(0, 99);
  const std::vector<std::uint8_t> last = ReadBytes(Member(99));
  EXPECT_FALSE(DefaultOutputName(Member(5), true, ui).has_value());
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_EQ(ui.errors[0], fmt::sprintf(text::kSoundtreeFull, "TAKE__"));
  EXPECT_EQ(ReadBytes(Member(99)), last);
}

TEST_F(TreeTest, AChainOfResultsReadsBackAsWritten) {
  Result(0, 1, NoteTool(ToolCode::DeNoise, "first"));
  WriteSound(Member(2), 1600, 2);
  const NoteTool chain(ToolCode::UserDefined, "chain");
  const NoteTool low(ToolCode::LowPass, "step 1");
  const NoteTool hiss(ToolCode::DeHiss, "step 2");
  const ToolDescriptor* steps[] = {&low, &hiss};
  ASSERT_TRUE(RegisterResult(Member(1), Member(2), chain, steps, true, ui));

  const InfoRecord first = LoadInfo(Member(1));
  EXPECT_EQ(first.root, 0);
  EXPECT_EQ(first.parentIsRoot, 1);
  EXPECT_EQ(first.sourceFile, Member(0));
  EXPECT_EQ(first.toolCode, ToolCode::DeNoise);
  // Parameters are stored as bytes, and the note reads back as a NUL-terminated string.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(first.parameters.data())), "first");
  EXPECT_NE(first.processingDate, 0);

  const InfoRecord second = LoadInfo(Member(2));
  EXPECT_EQ(second.parentIsRoot, 0);
  EXPECT_EQ(second.sourceFile, Member(1));
  EXPECT_EQ(second.path, Member(2));
  EXPECT_EQ(second.stereo, 1) << "the format comes from the result, not its source";
  EXPECT_EQ(second.length, 1600);
  EXPECT_EQ(second.toolCode, ToolCode::UserDefined);
  // A chain stores each step's tool code and parameters, in order, in history, under the chain's
  // own code, and has no local tools.
  ASSERT_EQ(second.history.size(), 2u);
  EXPECT_EQ(second.history[0].code, ToolCode::LowPass);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(second.history[0].parameters.data())), "step 1");
  EXPECT_EQ(second.history[1].code, ToolCode::DeHiss);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(second.history[1].parameters.data())), "step 2");
  EXPECT_TRUE(second.localTools.empty());

  const SoundtreeFile tree = OpenTree();
  EXPECT_EQ(tree.highest, 2);
  // In these rows the first field matches the child count and the second is the parent, -1 for the
  // root.
  EXPECT_EQ(tree.nodes[0], (NodeEntry{1, -1, 0, 1, 0}));
  EXPECT_EQ(tree.nodes[1], (NodeEntry{1, 0, 0, 1, 0}));
  EXPECT_EQ(tree.nodes[2], (NodeEntry{0, 1, 0, 1, 0}));
}

TEST_F(TreeTest, RangeRunsRecordDuplicateAndTheirToolsAsLocalProcessing) {
  WriteSound(Member(1));
  // A non-whole-file run into a fresh member records it as a Duplicate and keeps the tool only in
  // the local list.
  ASSERT_TRUE(RegisterResult(Member(0), Member(1), NoteTool(ToolCode::DeNoise), false, ui));
  InfoRecord info = LoadInfo(Member(1));
  EXPECT_EQ(info.toolCode, ToolCode::Duplicate);
  EXPECT_EQ(info.localTools, std::vector<ToolCode>{ToolCode::DeNoise});

  // Into a member in use, only the list grows, without repeats.
  ASSERT_TRUE(RegisterResult(Member(0), Member(1), NoteTool(ToolCode::DeHiss), false, ui));
  ASSERT_TRUE(RegisterResult(Member(0), Member(1), NoteTool(ToolCode::DeNoise), false, ui));
  info = LoadInfo(Member(1));
  EXPECT_EQ(info.toolCode, ToolCode::Duplicate);
  EXPECT_EQ(info.localTools, (std::vector<ToolCode>{ToolCode::DeNoise, ToolCode::DeHiss}));
  // Running into the same member again does not add a second child to the source.
  EXPECT_EQ(OpenTree().nodes[0].childCount, 1);

  // A whole-file run into it starts a new record.
  ASSERT_TRUE(RegisterResult(Member(0), Member(1), NoteTool(ToolCode::LowPass), true, ui));
  info = LoadInfo(Member(1));
  EXPECT_EQ(info.toolCode, ToolCode::LowPass);
  EXPECT_TRUE(info.localTools.empty());
}

TEST_F(TreeTest, TheRootStaysTheRootWhenATreeMemberIsProcessedIntoIt) {
  Result(0, 1);
  // Even a whole-file run into the root keeps the root's record a root record, and the tool is
  // listed only as local processing.
  ASSERT_TRUE(RegisterResult(Member(1), Member(0), NoteTool(ToolCode::FadeIn), true, ui));
  const InfoRecord root = LoadInfo(Member(0));
  EXPECT_EQ(root.root, 1);
  EXPECT_EQ(root.localTools, std::vector<ToolCode>{ToolCode::FadeIn});
  const SoundtreeFile tree = OpenTree();
  EXPECT_EQ(tree.nodes[0].parent, -1) << "no cycle through the root";
  EXPECT_EQ(tree.nodes[1].parent, 0);
}

TEST_F(TreeTest, AResultOutsideTheTreesNamesIsNotRegistered) {
  for (const char* name : {"RESULT.WAV", "OTHER_05.WAV"}) {
    WriteSound(dir.File(name));
    ui.errors.clear();
    // A destination outside this tree's member names, whether a RESULT file or another tree's
    // member, is refused with the member range. The tree stays at one node.
    EXPECT_FALSE(RegisterResult(Member(0), dir.File(name), NoteTool(), true, ui)) << name;
    ASSERT_EQ(ui.errors.size(), 1u) << name;
    EXPECT_NE(ui.errors[0].find("members are named TAKE__01.WAV to TAKE__99.WAV"), std::string::npos);
    EXPECT_FALSE(IsRegistered(dir.File(name)));
  }
  EXPECT_EQ(OpenTree().UsedCount(), 1);
}

TEST_F(TreeTest, DeletingAMiddleNodeKeepsItAsDeletedUntilItsChildGoes) {
  Result(0, 1);
  Result(1, 2);
  // A DET companion shows that deletion also removes companion files.
  testing::WriteBytes(CompanionFile(Member(1), "DET"), {0, 0});
  // A member with a child loses its sound and companion files but stays in the tree, drawn with
  // (D).
  ASSERT_EQ(DeleteMember(Member(1), ui), MemberDeletion::KeptAsDeleted);
  EXPECT_FALSE(FileExists(Member(1)));
  EXPECT_FALSE(FileExists(CompanionFile(Member(1), "DET")));
  EXPECT_TRUE(IsRegistered(Member(1))) << "the family's history is kept";
  SoundtreeFile tree = OpenTree();
  EXPECT_EQ(DrawTree(tree, TreeStyle::Ascii), "TAKE__00\n`-- TAKE__01 (D)\n    `-- TAKE__02\n");
  EXPECT_EQ(DeleteNode(tree, 1, ui), 0) << "already deleted, still has a child";

  // Deleting the last child also clears the deleted parent that stayed only for it. Both entries
  // become empty and the root's child count drops to 0.
  ASSERT_EQ(DeleteMember(Member(2), ui), MemberDeletion::Removed);
  tree = OpenTree();
  EXPECT_EQ(tree.UsedCount(), 1);
  EXPECT_EQ(tree.nodes[0].childCount, 0);
  EXPECT_EQ(tree.nodes[1], NodeEntry{});
  EXPECT_EQ(tree.nodes[2], NodeEntry{});
  EXPECT_FALSE(IsRegistered(Member(1)));
  EXPECT_FALSE(IsRegistered(Member(2)));
  EXPECT_EQ(DrawTree(tree, TreeStyle::Ascii), "TAKE__00\n");
  EXPECT_EQ(DeleteNode(tree, 1, ui), 1) << "not in use";
  EXPECT_EQ(DeleteNode(tree, 0, ui), 0) << "the root";
  EXPECT_TRUE(ui.errors.empty());
}

TEST_F(TreeTest, TheRootGoesOnlyAsTheLastMemberAndAfterTheQuestion) {
  Result(0, 1);
  // The root is refused while any member hangs under it.
  EXPECT_EQ(DeleteMember(Member(0), ui), MemberDeletion::Refused);
  EXPECT_EQ(ui.errors, std::vector<std::string>{text::kRootNotEmpty});
  ASSERT_EQ(DeleteMember(Member(1), ui), MemberDeletion::Removed);

  EXPECT_EQ(DeleteMember(Member(0), ui), MemberDeletion::Cancelled) << "No is the safe answer";
  EXPECT_EQ(ui.asked.back().text, "Are you sure you want to delete the ROOT file?");
  EXPECT_TRUE(FileExists(Member(0)));
  ui.Answer("delete.root", "&Yes");
  // Yes removes the root with its info file and the tree file, and TAKE.WAV is not touched.
  EXPECT_EQ(DeleteMember(Member(0), ui), MemberDeletion::RootRemoved);
  EXPECT_FALSE(FileExists(Member(0)));
  EXPECT_FALSE(FileExists(dir.File("TAKE__00.INF")));
  EXPECT_FALSE(FileExists(dir.File("TAKE__.SFM")));
  EXPECT_TRUE(FileExists(dir.File("TAKE.WAV")));
}

TEST_F(TreeTest, DeletingTheWholeTreeTakesEveryMemberAfterTheWarning) {
  Result(0, 1);
  Result(1, 2);
  testing::WriteBytes(CompanionFile(Member(2), "DET"), {0});
  WriteSound(Member(50));  // has the tree's name but never joined: not the tree's to delete
  // Unanswered, the warning counts as No: the call returns false and every member remains.
  EXPECT_FALSE(DeleteSoundtree(dir.File("TAKE__.SFM"), ui));
  EXPECT_EQ(ui.asked.back().key, "delete.tree");
  EXPECT_EQ(ui.asked.back().text.find("WARNING\r\nIf you proceed all files comprising a soundtree"), 0u);
  EXPECT_TRUE(FileExists(Member(2)));

  ui.Answer("delete.tree", "&Yes");
  // Any member path of the tree, not only its .SFM, selects the whole tree.
  EXPECT_TRUE(DeleteSoundtree(Member(1), ui));
  for (int n : {0, 1, 2}) {
    EXPECT_FALSE(FileExists(Member(n))) << n;
    EXPECT_FALSE(IsRegistered(Member(n))) << n;
  }
  EXPECT_FALSE(FileExists(CompanionFile(Member(2), "DET")));
  EXPECT_FALSE(FileExists(dir.File("TAKE__.SFM")));
  EXPECT_TRUE(FileExists(Member(50)));
  EXPECT_TRUE(FileExists(dir.File("TAKE.WAV")));
  EXPECT_TRUE(ui.errors.empty());
}

TEST_F(TreeTest, RefreshRemovesVanishedMembersAndTakesInCopiedOnes) {
  Result(0, 1);
  Result(1, 2);
  Result(0, 3);
  // Member 2 deleted outside Velt; member 3's info file lost.
  testing::Run("rm " + Member(2) + " " + InfoFilePath(Member(3)));
  // Member 7 copied in with its info file, which names member 1 as its source.
  WriteSound(Member(7));
  InfoRecord copied = LoadInfo(Member(1));
  // The recorded source lies in another folder, yet refresh hangs member 7 under member 1, whose
  // file name it carries.
  copied.sourceFile = "/elsewhere/TAKE__01.WAV";
  copied.path = Member(7);
  ASSERT_TRUE(copied.Save(CompanionFile(Member(7), "INF"), ui));
  // Member 8 copied in without one.
  WriteSound(Member(8));

  SoundtreeFile tree = OpenTree();
  std::vector<RefreshChange> changes;
  RefreshTree(tree, ui, &changes);
  // Changes come in node order: member 2 vanished and is removed, member 3 gets a new info file
  // under its parent 0, member 7 joins under 1, and member 8, with no record, joins under the
  // root.
  ASSERT_EQ(changes.size(), 4u);
  EXPECT_EQ(changes[0].node, 2);
  EXPECT_EQ(changes[0].kind, RefreshChange::Kind::Removed);
  EXPECT_EQ(changes[1].node, 3);
  EXPECT_EQ(changes[1].kind, RefreshChange::Kind::InfoMade);
  EXPECT_EQ(changes[1].parent, 0);
  EXPECT_EQ(changes[2].node, 7);
  EXPECT_EQ(changes[2].kind, RefreshChange::Kind::Joined);
  EXPECT_EQ(changes[2].parent, 1);
  EXPECT_EQ(changes[3].node, 8);
  EXPECT_EQ(changes[3].parent, 0);
  EXPECT_TRUE(ui.errors.empty()) << ui.errors[0];

  EXPECT_EQ(DrawTree(tree, TreeStyle::Ascii),
            "TAKE__00\n|-- TAKE__01\n|   `-- TAKE__07\n|-- TAKE__03\n`-- TAKE__08\n");
  EXPECT_EQ(OpenTree(), tree) << "written to disk";
  // Info files made by refresh carry tool Unknown, and one made for an unrecorded member names the
  // root as its source.
  EXPECT_EQ(LoadInfo(Member(3)).toolCode, ToolCode::Unknown);
  EXPECT_EQ(LoadInfo(Member(8)).toolCode, ToolCode::Unknown);
  EXPECT_EQ(LoadInfo(Member(8)).sourceFile, Member(0));
  EXPECT_EQ(LoadInfo(Member(7)).toolCode, ToolCode::DeNoise) << "a copied-in record is kept";

  changes.clear();
  RefreshTree(tree, ui, &changes);
  EXPECT_TRUE(changes.empty()) << "a refreshed tree has nothing left to repair";
}

TEST_F(TreeTest, RefreshMakesALostRootInfoAgainWithoutGivingTheRootAParent) {
  Result(0, 1);
  testing::Run("rm " + InfoFilePath(Member(0)));
  SoundtreeFile tree = OpenTree();
  std::vector<RefreshChange> changes;
  RefreshTree(tree, ui, &changes);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].kind, RefreshChange::Kind::InfoMade);
  // The remade record is a root record, and node 0 keeps parent -1 and its child.
  EXPECT_EQ(LoadInfo(Member(0)).root, 1);
  EXPECT_EQ(tree.nodes[0], (NodeEntry{1, -1, 0, 1, 0}));
}

TEST_F(TreeTest, RefreshMarksAVanishedMemberWithChildrenAsDeleted) {
  Result(0, 1);
  Result(1, 2);
  testing::Run("rm " + Member(1));
  SoundtreeFile tree = OpenTree();
  std::vector<RefreshChange> changes;
  RefreshTree(tree, ui, &changes);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].kind, RefreshChange::Kind::MarkedDeleted);
  // Member 1's sound is gone but it still has member 2, so it is kept as deleted instead of
  // removed.
  EXPECT_EQ(tree.nodes[1].deleted, 1);
  EXPECT_TRUE(IsRegistered(Member(1)));
}

}  // namespace
}  // namespace velt
