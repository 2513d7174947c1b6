#include "soundtree/tree_view.h"

#include <fmt/format.h>

#include <array>

namespace velt {

namespace {

struct Strokes {
  const char* vertical;  // a line that goes on past this row
  const char* blank;
  const char* branch;
  const char* lastBranch;
  const char* mark;  // one mark step
};

constexpr Strokes kUnicode{"\u2502   ", "    ", "\u251C\u2500\u2500 ", "\u2514\u2500\u2500 ", "\u25D6\u25D7"};
constexpr Strokes kAscii{"|   ", "    ", "|-- ", "`-- ", "<>"};

class Walker {
 public:
  explicit Walker(const SoundtreeFile& tree) : tree_(tree) {}

  std::vector<TreeRow> Rows() {
    Visit(0, {});
    // Whatever the root does not reach is still part of the file and is shown, each as its own tree.
    for (int n = 1; n < kMaxMembers; ++n) {
      if (tree_.nodes[static_cast<std::size_t>(n)].used && !visited_[static_cast<std::size_t>(n)])
        Visit(n, {});
    }
    return std::move(rows_);
  }

 private:
  // Depth-first with a stack of its own; each node is entered at most once, so a parent cycle in a
  // damaged file ends where it meets a visited node.
  void Visit(int node, std::vector<bool> lastAtLevel) {
    if (!tree_.nodes[static_cast<std::size_t>(node)].used) return;
    struct Frame {
      int node;
      std::vector<bool> lastAtLevel;
    };
    std::vector<Frame> stack{{node, std::move(lastAtLevel)}};
    while (!stack.empty()) {
      Frame frame = std::move(stack.back());
      stack.pop_back();
      if (visited_[static_cast<std::size_t>(frame.node)]) continue;
      visited_[static_cast<std::size_t>(frame.node)] = true;
      rows_.push_back({frame.node, static_cast<int>(frame.lastAtLevel.size()), frame.lastAtLevel});
      std::vector<int> children;
      for (int c = 0; c < kMaxMembers; ++c) {
        const NodeEntry& e = tree_.nodes[static_cast<std::size_t>(c)];
        if (e.used && e.parent == frame.node && c != frame.node && !visited_[static_cast<std::size_t>(c)]) {
          children.push_back(c);
        }
      }
      // Pushed in reverse so that the lowest number comes out first.
      for (std::size_t i = children.size(); i-- > 0;) {
        std::vector<bool> levels = frame.lastAtLevel;
        levels.push_back(i + 1 == children.size());
        stack.push_back({children[i], std::move(levels)});
      }
    }
  }

  const SoundtreeFile& tree_;
  std::array<bool, kMaxMembers> visited_{};
  std::vector<TreeRow> rows_;
};

}  // namespace

std::vector<TreeRow> TreeRows(const SoundtreeFile& tree) {
  return Walker(tree).Rows();
}

std::string NodeName(const SoundtreeFile& tree, int node) {
  return fmt::format("{}{}{}", tree.Name(), node / 10 % 10, node % 10);
}

std::string DrawTree(const SoundtreeFile& tree, TreeStyle style) {
  const Strokes& s = style == TreeStyle::Unicode ? kUnicode : kAscii;
  std::string out;
  for (const TreeRow& row : TreeRows(tree)) {
    for (std::size_t level = 0; level + 1 < row.lastAtLevel.size(); ++level) {
      out += row.lastAtLevel[level] ? s.blank : s.vertical;
    }
    if (!row.lastAtLevel.empty()) out += row.lastAtLevel.back() ? s.lastBranch : s.branch;
    out += NodeName(tree, row.node);
    const NodeEntry& e = tree.nodes[static_cast<std::size_t>(row.node)];
    if (e.deleted) {
      out += " (D)";
    } else if (e.mark > 0) {
      out += " ";
      for (int m = 0; m < e.mark; ++m)
        out += s.mark;
    }
    out += "\n";
  }
  return out;
}

}  // namespace velt
