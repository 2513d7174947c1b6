// Any bytes in a soundtree file either open as a tree that draws, encodes back to the same record and
// survives re-parenting and deleting, or are refused with a message; never a crash, a hang or
// undefined behaviour. Parent cycles in the bytes must not make drawing or deleting loop.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/user_interface.h"
#include "soundtree/registry.h"
#include "soundtree/soundtree_file.h"
#include "soundtree/tree_view.h"

namespace {

// The file must be named like a soundtree file, so it lives in a folder of its own.
struct ScratchFolder {
  ScratchFolder() {
    // Memory-backed when there is such a folder: every input is a file written anew.
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = tmp && *tmp ? tmp : (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    std::string pattern = base + "/velt-fuzz-tree-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    path = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

const std::string& Folder() {
  static const ScratchFolder folder;
  return folder.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = Folder() + "/FUZZ__.SFM";
  {
    // A new file each time: truncating one that holds data costs a flush on some file systems.
    ::unlink(path.c_str());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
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
