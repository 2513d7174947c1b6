// Any bytes in a soundtree file either open as a tree that draws, encodes back to the same record and
// survives re-parenting and deleting, or are refused with a message; never a crash, a hang or
// undefined behaviour. Parent cycles in the bytes must not make drawing or deleting loop.
#include <cstdint>
#include <string>

#include "core/user_interface.h"
#include "fuzz/fuzz_file.h"
#include "soundtree/registry.h"
#include "soundtree/soundtree_file.h"
#include "soundtree/tree_view.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Named like a soundtree file, as the reader requires.
  const std::string path = velt::fuzz::ScratchFolder() + "/FUZZ__.SFM";
  velt::fuzz::WriteInput(path, data, size);
  velt::SilentUserInterface ui;
  velt::SoundtreeFile tree;
  if (!tree.Open(path, ui, false)) {
    if (velt::SoundtreeFile::Decode({data, size}).has_value()) __builtin_trap();
    return 0;
  }
  const auto rows = velt::TreeRows(tree);
  if (rows.size() != static_cast<std::size_t>(tree.UsedCount())) __builtin_trap();
  velt::DrawTree(tree, velt::TreeStyle::Unicode);
  const auto bytes = tree.Encode();
  if (!bytes || !(velt::SoundtreeFile::Decode(*bytes) == tree)) __builtin_trap();

  // Re-parenting never makes a cycle through the nodes it touches.
  velt::SoundtreeFile moved = tree;
  for (std::size_t i = 0; i + 1 < size && i < 64; i += 2) {
    const int node = data[i] % velt::kMaxMembers;
    const int parent = data[i + 1] % velt::kMaxMembers;
    if (moved.SetParent(node, parent) && moved.Descends(parent, node)) __builtin_trap();
  }
  velt::DeleteNode(tree, size > 0 ? data[0] % velt::kMaxMembers : 1, ui);
  return 0;
}
