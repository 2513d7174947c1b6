// The soundtree as the soundtree window lists it: one row per node in depth-first order from the root,
// children in increasing number, each row indented by its depth and joined to its parent by
// line-drawing characters; " (D)" after a deleted node, one mark pair per mark step after a marked one.
//
// A damaged tree is still drawn and the drawing always ends: every node is visited once, and used
// nodes that the root does not reach (an orphan, a parent cycle) follow as trees of their own.
// Allocates the rows; reads nothing but the record.
#pragma once

#include <string>
#include <vector>

#include "soundtree/soundtree_file.h"

namespace velt {

struct TreeRow {
  int node = 0;
  int depth = 0;  // 0 for the root (and for a node the root does not reach)
  // For each level from 1 to depth: whether that level's node is the last child of its parent; the
  // last entry is this row's own.
  std::vector<bool> lastAtLevel;
};

std::vector<TreeRow> TreeRows(const SoundtreeFile& tree);

enum class TreeStyle {
  Unicode,  // box drawing, for a terminal
  Ascii,    // for pipes and files
};

// The rows as text, one per line: "TAKE__00", "├── TAKE__01 (D)", "│   └── TAKE__03 ◖◗" ...
std::string DrawTree(const SoundtreeFile& tree, TreeStyle style);
// The name a row shows for node n: tree name and two digits.
std::string NodeName(const SoundtreeFile& tree, int node);

}  // namespace velt
