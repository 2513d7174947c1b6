// The soundtree file ("SFM"): the family of one recording, node by node.
//
// 1258 bytes, little-endian: the root's full path (256 bytes, zero-terminated), the highest node number
// in use (int16, -1 for an empty tree) and 100 node entries of five int16 (childCount, parent, mark,
// used, deleted). Node n is the member "<tree name>NN.WAV" in the soundtree file's folder; members are
// found from the soundtree file's own place, so a folder that was moved keeps working.
// Every change is written as a whole file at once, replacing the old one atomically, so a failed write
// leaves the previous tree intact. An open tree holds the tree's StoreLock ("<tree>.SFM.lock") until
// it is closed or its last copy goes: everything done to a tree between opening and saving it (the
// choice of a new member's number, registering a result, deleting a member, a refresh) is one change
// that no other process interleaves with. A file that is short, oversized or holds values no tree can
// hold is refused with a message naming the fault (never written over). Not thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "soundtree/member_names.h"

namespace velt {

class StoreLock;
class UserInterface;

struct NodeEntry {
  std::int16_t childCount = 0;  // used nodes whose parent is this one
  std::int16_t parent = -1;     // node number, -1 for none
  std::int16_t mark = 0;        // the user's mark, 0 to 3
  std::int16_t used = 0;        // 1 when the node exists
  std::int16_t deleted = 0;     // 1 when its soundfile went while it still had children: shown " (D)"
  bool operator==(const NodeEntry&) const = default;
};

class SoundtreeFile {
 public:
  static constexpr std::size_t kRootPathSize = 256;
  static constexpr std::size_t kNodeSize = 10;
  static constexpr std::size_t kSize = kRootPathSize + 2 + kNodeSize * kMaxMembers;
  static_assert(kSize == 1258);

  // The record.
  std::string rootPath;
  std::int16_t highest = -1;
  std::array<NodeEntry, kMaxMembers> nodes{};

  // The bytes of the record; nullopt when the root path does not fit its field (never cut).
  std::optional<std::array<std::uint8_t, kSize>> Encode() const;
  // Reads a record; nullopt with the fault in *problem when the bytes are not a sound tree.
  static std::optional<SoundtreeFile> Decode(std::span<const std::uint8_t> bytes,
                                             std::string* problem = nullptr);
  bool operator==(const SoundtreeFile& other) const {
    return rootPath == other.rootPath && highest == other.highest && nodes == other.nodes;
  }

  // Opens the soundtree file of the tree that path (root, member or the soundtree file) belongs to,
  // after taking the tree's lock (waiting a few seconds for another process; then "... is busy").
  // A missing file is created when create is set: the root's path, highest 0, every entry cleared and
  // node 0 used. Reports every failure.
  bool Open(const std::string& path, UserInterface& ui, bool create = true);
  // Writes the whole file; "Disk full." when it cannot be written (the state in memory stays).
  bool Save(UserInterface& ui);
  // Forgets the file and gives the lock back (when no copy holds it any more).
  void Close();
  bool IsOpen() const { return !path_.empty(); }
  // The soundtree file's path, its folder (with '/') and its tree name.
  const std::string& Path() const { return path_; }
  std::string Folder() const { return FolderOf(path_); }
  std::string Name() const { return TreeName(path_); }
  // The soundfile of node n as it is named on disk: an existing "NN.wav" is found, a new one is ".WAV".
  std::string Member(int node) const;

  // Records that node n was made from parent: the old parent (if n was in use) loses a child, the new
  // one gains one, n becomes used, not deleted, mark 0, and highest grows to n. False, with nothing
  // changed, when a number is out of range or when parent descends from n (the tree would become a
  // cycle). The root (node 0) can be made used with parent -1.
  bool SetParent(int node, int parent);
  // The number of used nodes whose parent is node, counted from the entries (not the stored count).
  int UsedChildren(int node) const;
  // True when node lies below ancestor (following parents, never looping).
  bool Descends(int node, int ancestor) const;
  int UsedCount() const;

 private:
  std::string path_;
  std::shared_ptr<StoreLock> lock_;  // shared by copies; the tree is unlocked when the last one goes
};

}  // namespace velt
