/*
 * Checks how DrawTree and TreeRows lay out a soundtree: depth first, with children in increasing
 * node number, in both an ASCII and a Unicode style. It also checks that trees with cycles or
 * broken parents are still drawn whole and that the drawing comes to an end.
 */
#include "soundtree/tree_view.h"

#include <gtest/gtest.h>

namespace velt {
namespace {

SoundtreeFile Tree() {
  SoundtreeFile tree;
  tree.highest = 0;
  tree.nodes[0].used = 1;
  return tree;
}

TEST(TreeView, DrawsDepthFirstWithChildrenInIncreasingNumber) {
  SoundtreeFile tree = Tree();
  // Nodes are attached out of order, so the drawing must sort children itself: 1 comes before 3
  // under 0, and 2 before 4 under 1.
  for (auto [node, parent] : {std::pair{3, 0}, {1, 0}, {4, 1}, {2, 1}, {5, 2}, {6, 3}}) {
    ASSERT_TRUE(tree.SetParent(node, parent));
  }
  tree.nodes[1].deleted = 1;
  tree.nodes[5].mark = 2;
  tree.nodes[6].mark = 1;
  // A deleted node is followed by (D), and a mark of n shows n pairs of brackets.
  EXPECT_EQ(DrawTree(tree, TreeStyle::Ascii),
            "______00\n"
            "|-- ______01 (D)\n"
            "|   |-- ______02\n"
            "|   |   `-- ______05 <><>\n"
            "|   `-- ______04\n"
            "`-- ______03\n"
            "    `-- ______06 <>\n");
  EXPECT_EQ(DrawTree(tree, TreeStyle::Unicode),
            "______00\n"
            "\u251C\u2500\u2500 ______01 (D)\n"
            "\u2502   \u251C\u2500\u2500 ______02\n"
            "\u2502   \u2502   \u2514\u2500\u2500 ______05 \u25D6\u25D7\u25D6\u25D7\n"
            "\u2502   \u2514\u2500\u2500 ______04\n"
            "\u2514\u2500\u2500 ______03\n"
            "    \u2514\u2500\u2500 ______06 \u25D6\u25D7\n");
  const auto rows = TreeRows(tree);
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[3].node, 5);
  // In drawing order the rows run 0, 1, 2, 5, so the fourth row is node 5 at depth 3.
  EXPECT_EQ(rows[3].depth, 3);
}

TEST(TreeView, DamagedTreesAreDrawnWholeAndTheDrawingEnds) {
  // 1 and 2 name each other as parent; 0 names 7, which names 0; 9 hangs under an unused node.
  SoundtreeFile tree = Tree();
  tree.nodes[1] = {1, 2, 0, 1, 0};
  tree.nodes[2] = {1, 1, 0, 1, 0};
  tree.nodes[0].parent = 7;
  tree.nodes[7] = {1, 0, 0, 1, 0};
  tree.nodes[9] = {0, 40, 0, 1, 0};
  EXPECT_EQ(DrawTree(tree, TreeStyle::Ascii),
            "______00\n"
            "`-- ______07\n"
            "______01\n"
            "`-- ______02\n"
            "______09\n");
  tree.nodes[0].used = 0;
  // With node 0 unused, it drops out of the rows and four of the five drawn nodes remain.
  EXPECT_EQ(TreeRows(tree).size(), 4u);
}

}  // namespace
}  // namespace velt
