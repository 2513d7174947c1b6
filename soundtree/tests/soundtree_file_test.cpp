/*
 * Checks the soundtree file's fixed 1258-byte layout, its refusal of damaged bytes, its creation
 * when missing, its parent bookkeeping and what a failed save leaves behind. GoldenTree builds the
 * expected bytes by hand and GoldenRecord builds the matching in-memory tree, so one test can
 * check that Encode and Decode undo each other on a known layout. The tests that touch files work
 * in a scratch folder through Open and Save with a scripted user interface, whose collected errors
 * show what the user would be told.
 */
#include "soundtree/soundtree_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/texts.h"
#include "soundtree/tests/tree_fixture.h"
#include "testsupport/fault_injection.h"
#include "testsupport/files.h"
#include "testsupport/scripted_user_interface.h"

namespace velt {
namespace {

using testing::PutU16;

// The 1258 bytes laid out by hand: root path in 256 bytes, highest node, then five int16 per node.
std::vector<std::uint8_t> GoldenTree() {
  std::vector<std::uint8_t> bytes;
  const std::string root = "/rec/TAKE__00.WAV";
  bytes.insert(bytes.end(), root.begin(), root.end());
  bytes.resize(256, 0);
  // Highest is 2 because nodes 0 to 2 are in use; these two bytes follow the 256-byte path, so the
  // header takes 258 bytes.
  PutU16(bytes, 2);  // highest
  // node 0: one child, no parent, mark 0, used
  for (std::uint16_t v : {1, 0xFFFF, 0, 1, 0})
    PutU16(bytes, v);
  // node 1: one child, parent 0, mark 2, used, deleted
  for (std::uint16_t v : {1, 0, 2, 1, 1})
    PutU16(bytes, v);
  // node 2: no child, parent 1, mark 3, used
  for (std::uint16_t v : {0, 1, 3, 1, 0})
    PutU16(bytes, v);
  // Nodes 3 to 99 are unused, each with parent 0xFFFF (read back as -1); 100 nodes of 10 bytes
  // give 256 + 2 + 1000 = 1258.
  for (int n = 3; n < 100; ++n) {
    for (std::uint16_t v : {0, 0xFFFF, 0, 0, 0})
      PutU16(bytes, v);
  }
  return bytes;
}

SoundtreeFile GoldenRecord() {
  SoundtreeFile tree;
  tree.rootPath = "/rec/TAKE__00.WAV";
  tree.highest = 2;
  // The -1 parent is the 0xFFFF that the golden bytes hold for the root.
  tree.nodes[0] = {1, -1, 0, 1, 0};
  tree.nodes[1] = {1, 0, 2, 1, 1};
  tree.nodes[2] = {0, 1, 3, 1, 0};
  return tree;
}

TEST(SoundtreeFile, EncodesAndDecodesTheGoldenLayout) {
  const std::vector<std::uint8_t> golden = GoldenTree();
  // Checking the hand-made size first means a miscounted golden fails with its size rather than
  // with a long byte comparison.
  ASSERT_EQ(golden.size(), 1258u);
  const auto encoded = GoldenRecord().Encode();
  ASSERT_TRUE(encoded.has_value());
  EXPECT_EQ(std::vector<std::uint8_t>(encoded->begin(), encoded->end()), golden);
  const auto decoded = SoundtreeFile::Decode(golden);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, GoldenRecord());
}

TEST(SoundtreeFile, ARootPathThatDoesNotFitIsRefusedNotCut) {
  SoundtreeFile tree = GoldenRecord();
  tree.rootPath = "/" + std::string(254, 'a');  // 255 characters and the terminator: fits
  EXPECT_TRUE(tree.Encode().has_value());
  tree.rootPath += "b";
  // One more character leaves no room for the terminator, so Encode gives nothing rather than a
  // cut path.
  EXPECT_FALSE(tree.Encode().has_value());
}

TEST(SoundtreeFile, RefusesShortOversizedAndNonsensicalFiles) {
  // Overwrites one 16-bit field of the golden bytes, low byte first, so that each case breaks
  // exactly one rule.
  const auto patched = [](std::size_t offset, std::uint16_t value) {
    std::vector<std::uint8_t> bytes = GoldenTree();
    bytes[offset] = static_cast<std::uint8_t>(value);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
    return bytes;
  };
  // Node 5 starts after the 258-byte header at 10 bytes per node, so at 258 + 50 = 308; its fields
  // then sit at +0 childCount, +2 parent, +4 mark, +6 used and +8 deleted.
  const std::size_t node5 = 258 + 5 * 10;
  std::vector<std::uint8_t> unterminated = GoldenTree();
  // Filling all 256 path bytes with 'x' leaves no zero byte, so the path has no end.
  std::fill(unterminated.begin(), unterminated.begin() + 256, 'x');
  std::vector<std::uint8_t> oversized = GoldenTree();
  oversized.push_back(0);
  std::vector<std::uint8_t> shortened = GoldenTree();
  shortened.pop_back();
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* problem;
  } cases[] = {
      {"short", shortened, "1257 bytes"},
      {"empty", {}, "0 bytes"},
      {"oversized", oversized, "1259 bytes"},
      {"root path without terminator", unterminated, "root's path has no end"},
      {"highest 100", patched(256, 100), "highest node number is 100"},
      {"highest -2", patched(256, 0xFFFE), "highest node number is -2"},
      {"childCount negative", patched(node5, 0xFFFF), "node 5 counts -1 children"},
      {"parent 100", patched(node5 + 2, 100), "node 5 names node 100"},
      {"parent -2", patched(node5 + 2, 0xFFFE), "node 5 names node -2"},
      {"mark 4", patched(node5 + 4, 4), "node 5 has the mark 4"},
      {"used 2", patched(node5 + 6, 2), "node 5 has the flags used 2"},
      {"deleted 7", patched(node5 + 8, 7), "deleted 7"},
  };
  testing::ScratchDir dir;
  for (const auto& c : cases) {
    std::string problem;
    EXPECT_FALSE(SoundtreeFile::Decode(c.bytes, &problem).has_value()) << c.what;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;

    // Opening the file says which file is damaged and why.
    testing::WriteBytes(dir.File("TAKE__.SFM"), c.bytes);
    testing::ScriptedUserInterface ui;
    SoundtreeFile tree;
    // Opening member 03 reads the tree file TAKE__.SFM named by the member's prefix; passing true,
    // which creates a missing tree, must still not replace a damaged one.
    EXPECT_FALSE(tree.Open(dir.File("TAKE__03.WAV"), ui, true)) << c.what;
    ASSERT_EQ(ui.errors.size(), 1u) << c.what;
    EXPECT_EQ(ui.errors[0].find("The soundtree file " + dir.File("TAKE__.SFM") + " is damaged: "), 0u)
        << ui.errors[0];
    EXPECT_EQ(testing::ReadBytes(dir.File("TAKE__.SFM")), c.bytes) << "a damaged file is left as it is";
  }
}

TEST(SoundtreeFile, OpeningAMissingTreeCreatesItWithTheRootInUse) {
  testing::ScratchDir dir;
  testing::ScriptedUserInterface ui;
  SoundtreeFile tree;
  // False asks Open not to create the tree, so a missing file makes it fail and leaves the folder
  // as it was.
  EXPECT_FALSE(tree.Open(dir.File("AB____04.WAV"), ui, false)) << "not created without being asked to";
  EXPECT_FALSE(testing::FileExists(dir.File("AB____.SFM")));
  ASSERT_TRUE(tree.Open(dir.File("AB____04.WAV"), ui, true));

  std::vector<std::uint8_t> expected;
  // The new tree's root path is the opened member's path with number 00, although member 04 was
  // opened.
  const std::string root = dir.File("AB____00.WAV");
  expected.insert(expected.end(), root.begin(), root.end());
  expected.resize(256, 0);
  // Highest 0: only the root, node 0, is in use.
  PutU16(expected, 0);
  for (std::uint16_t v : {0, 0xFFFF, 0, 1, 0})
    PutU16(expected, v);
  for (int n = 1; n < 100; ++n) {
    for (std::uint16_t v : {0, 0xFFFF, 0, 0, 0})
      PutU16(expected, v);
  }
  EXPECT_EQ(testing::ReadBytes(dir.File("AB____.SFM")), expected);
  EXPECT_EQ(tree.Path(), dir.File("AB____.SFM"));
  EXPECT_EQ(tree.Member(3), dir.File("AB____03.WAV"));
  // A lower-case extension found on disk wins over the .WAV that Member builds otherwise.
  testing::WriteBytes(dir.File("AB____03.wav"), {});
  EXPECT_EQ(tree.Member(3), dir.File("AB____03.wav"))
      << "an existing member is found whatever its extension's case";
}

TEST(SoundtreeFile, SetParentKeepsChildCountsAndRefusesCycles) {
  SoundtreeFile tree;
  // Only the root is in use at first; SetParent raises highest as it brings in nodes 1 and 2.
  tree.highest = 0;
  tree.nodes[0].used = 1;
  ASSERT_TRUE(tree.SetParent(1, 0));
  ASSERT_TRUE(tree.SetParent(2, 1));
  tree.nodes[2].mark = 3;
  tree.nodes[2].deleted = 1;
  EXPECT_EQ(tree.highest, 2);
  EXPECT_EQ(tree.nodes[0].childCount, 1);
  EXPECT_EQ(tree.nodes[1].childCount, 1);

  // Re-parenting moves the child and clears its mark and deleted flag.
  ASSERT_TRUE(tree.SetParent(2, 0));
  EXPECT_EQ(tree.nodes[0].childCount, 2);
  EXPECT_EQ(tree.nodes[1].childCount, 0);
  EXPECT_EQ(tree.nodes[2], (NodeEntry{0, 0, 0, 1, 0}));

  ASSERT_TRUE(tree.SetParent(3, 2));
  EXPECT_FALSE(tree.SetParent(2, 3)) << "3 descends from 2";
  EXPECT_FALSE(tree.SetParent(2, 2));
  EXPECT_FALSE(tree.SetParent(4, -1)) << "only the root has no parent";
  // 100 is past the last of the 100 slots, which are numbered 0 to 99.
  EXPECT_FALSE(tree.SetParent(100, 0));
  // None of the refused calls changed anything, so node 2 keeps parent 0.
  EXPECT_EQ(tree.nodes[2].parent, 0);
  EXPECT_EQ(tree.UsedChildren(0), 2);
}

TEST(SoundtreeFile, AFullDiskLeavesThePreviousTreeIntact) {
  testing::ScratchDir dir;
  testing::ScriptedUserInterface ui;
  SoundtreeFile tree;
  ASSERT_TRUE(tree.Open(dir.File("TAKE__00.WAV"), ui, true));
  const std::vector<std::uint8_t> before = testing::ReadBytes(tree.Path());
  ASSERT_TRUE(tree.SetParent(1, 0));
  {
    // A limit of 1000 bytes is below the 1258 that a save writes, so the write fails while the
    // limit is in scope.
    testing::FileSizeLimit limit(1000);
    EXPECT_FALSE(tree.Save(ui));
  }
  ASSERT_EQ(ui.errors,
            std::vector<std::string>{std::string(text::kDiskFull) + " " + tree.Path() + " was not changed."});
  // The failed save left the file exactly as Open wrote it, without node 1.
  EXPECT_EQ(testing::ReadBytes(tree.Path()), before);
  EXPECT_EQ(tree.nodes[1].used, 1) << "the state in memory stays";
  // Once the limit is gone, the same tree in memory saves, and decoding the file shows node 1 in
  // use.
  EXPECT_TRUE(tree.Save(ui));
  EXPECT_EQ(SoundtreeFile::Decode(testing::ReadBytes(tree.Path()))->nodes[1].used, 1);
}

}  // namespace
}  // namespace velt
