/*
 * Reads and writes the fixed 1258-byte soundtree record, opens a tree under its lock and keeps the
 * parent links consistent. Open takes the StoreLock first, then either builds and saves a fresh
 * tree with only node 0 used or reads the file and Decodes it. The lock moves into the object only
 * on success, so on any failure it is released when the local pointer goes. Save re-encodes the
 * whole record, and SetParent uses Descends to keep childCount and highest in step without ever
 * forming a cycle.
 */
#include "soundtree/soundtree_file.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <algorithm>

#include "core/byte_io.h"
#include "core/companion_file.h"
#include "core/store_lock.h"
#include "core/user_interface.h"
#include "soundtree/record_file.h"
#include "soundtree/texts.h"

namespace velt {

namespace {

// The highest-node field follows the 256-byte root path, and the node entries follow that int16:
// 256 + 2 = 258.
constexpr std::size_t kHighestOffset = SoundtreeFile::kRootPathSize;
constexpr std::size_t kNodesOffset = kHighestOffset + 2;
static_assert(kNodesOffset == 258);

bool IsFlag(std::int16_t value) {
  return value == 0 || value == 1;
}

}  // namespace

std::optional<std::array<std::uint8_t, SoundtreeFile::kSize>> SoundtreeFile::Encode() const {
  std::array<std::uint8_t, kSize> bytes{};
  ByteWriter w(bytes);
  if (!w.text(rootPath, kRootPathSize)) return std::nullopt;
  w.i16(highest);
  for (const NodeEntry& node : nodes) {
    w.i16(node.childCount);
    w.i16(node.parent);
    w.i16(node.mark);
    w.i16(node.used);
    w.i16(node.deleted);
  }
  if (!w.ok() || w.offset() != kSize) return std::nullopt;
  return bytes;
}

std::optional<SoundtreeFile> SoundtreeFile::Decode(std::span<const std::uint8_t> bytes,
                                                   std::string* problem) {
  // Decode reports the reason only when the caller passed a place for it.
  const auto fail = [problem](std::string why) -> std::optional<SoundtreeFile> {
    if (problem) *problem = std::move(why);
    return std::nullopt;
  };
  // Checking the size first means every read below stays inside the buffer; the ok() check after
  // the loop is a backstop.
  if (bytes.size() != kSize) return fail(fmt::format("it holds {} bytes instead of {}", bytes.size(), kSize));
  SoundtreeFile tree;
  ByteReader r(bytes);
  bool terminated = false;
  tree.rootPath = r.text(kRootPathSize, &terminated);
  // terminated stays false when the 256 bytes hold no zero byte, so a cut path is refused rather
  // than read.
  if (!terminated) return fail("the root's path has no end");
  tree.highest = r.i16();
  // -1 marks an empty tree; 100 or more names no node.
  if (tree.highest < -1 || tree.highest >= kMaxMembers) {
    return fail(fmt::format("the highest node number is {}", tree.highest));
  }
  for (int n = 0; n < kMaxMembers; ++n) {
    NodeEntry& node = tree.nodes[static_cast<std::size_t>(n)];
    node.childCount = r.i16();
    node.parent = r.i16();
    node.mark = r.i16();
    node.used = r.i16();
    node.deleted = r.i16();
    if (node.childCount < 0 || node.childCount >= kMaxMembers) {
      return fail(fmt::format("node {} counts {} children", n, node.childCount));
    }
    if (node.parent < -1 || node.parent >= kMaxMembers) {
      return fail(fmt::format("node {} names node {} as its parent", n, node.parent));
    }
    if (node.mark < 0 || node.mark > 3) return fail(fmt::format("node {} has the mark {}", n, node.mark));
    if (!IsFlag(node.used) || !IsFlag(node.deleted)) {
      return fail(fmt::format("node {} has the flags used {} and deleted {}", n, node.used, node.deleted));
    }
  }
  if (!r.ok()) return fail("it ends early");
  return tree;
}

bool SoundtreeFile::Open(const std::string& path, UserInterface& ui, bool create) {
  Close();
  const std::string sfm = SoundtreeFilePath(path);
  auto lock = std::make_shared<StoreLock>();
  // The lock is taken before the existence check, so no other process can create or change the
  // file between the check and the write.
  if (!lock->Take(sfm, ui)) return false;
  if (!PathExists(sfm) && create) {
    SoundtreeFile fresh;
    // The root is member 00 of the tree, named from the soundtree file's own folder and tree name
    // and stored absolute.
    fresh.rootPath = FullPath(MemberPath(FolderOf(sfm), TreeName(sfm), 0));
    fresh.highest = 0;
    fresh.nodes[0].used = 1;
    fresh.path_ = sfm;
    if (!fresh.Encode()) {
      ui.Error(fmt::sprintf(text::kPathTooLong, fresh.rootPath));
      return false;
    }
    if (!fresh.Save(ui)) return false;
    *this = fresh;
    // The lock is moved in last: on every earlier return the local lock is dropped.
    lock_ = std::move(lock);
    return true;
  }
  bool tooLong = false;
  const auto bytes = ReadRecordFile(sfm, kSize, ui, &tooLong);
  if (!bytes) {
    // Only the oversize case is reported here.
    if (tooLong)
      ui.Error(fmt::sprintf(text::kDamagedSoundtree, sfm, fmt::format("it holds more than {} bytes", kSize)));
    return false;
  }
  std::string problem;
  auto tree = Decode(*bytes, &problem);
  if (!tree) {
    ui.Error(fmt::sprintf(text::kDamagedSoundtree, sfm, problem));
    return false;
  }
  *this = std::move(*tree);
  // path_ and lock_ are set after the move-assignment, because the decoded tree carries empty ones
  // that would overwrite them.
  path_ = sfm;
  lock_ = std::move(lock);
  return true;
}

bool SoundtreeFile::Save(UserInterface& ui) {
  const auto bytes = Encode();
  if (!bytes) {
    ui.Error(fmt::sprintf(text::kPathTooLong, rootPath));
    return false;
  }
  return WriteRecordFile(path_, *bytes, ui);
}

void SoundtreeFile::Close() {
  path_.clear();
  lock_.reset();
}

std::string SoundtreeFile::Member(int node) const {
  return CompanionFile(MemberPath(Folder(), Name(), node), "WAV");
}

// Example: if node 3's parent is 5, then SetParent(5, 3) finds Descends(3, 5) true and changes
// nothing.
bool SoundtreeFile::SetParent(int node, int parent) {
  if (node < 0 || node >= kMaxMembers || parent < -1 || parent >= kMaxMembers) return false;
  if (parent == -1 && node != 0) return false;
  if (parent == node || (parent >= 0 && Descends(parent, node))) return false;
  NodeEntry& entry = nodes[static_cast<std::size_t>(node)];
  // The old parent loses a child only when the node was in use under a valid parent, and its count
  // never drops below zero.
  if (entry.used && entry.parent >= 0 && entry.parent < kMaxMembers) {
    NodeEntry& old = nodes[static_cast<std::size_t>(entry.parent)];
    if (old.childCount > 0) --old.childCount;
  }
  if (parent >= 0) ++nodes[static_cast<std::size_t>(parent)].childCount;
  entry.parent = static_cast<std::int16_t>(parent);
  entry.used = 1;
  entry.deleted = 0;
  entry.mark = 0;
  // highest only grows here.
  highest = std::max<std::int16_t>(highest, static_cast<std::int16_t>(node));
  return true;
}

// Each used entry pointing at node adds 1, so this corrects a stale stored childCount.
int SoundtreeFile::UsedChildren(int node) const {
  int count = 0;
  for (const NodeEntry& entry : nodes)
    count += entry.used && entry.parent == node;
  return count;
}

// The walk starts at node's parent and returns false on reaching -1 (the root's parent) or any
// out-of-range number.
bool SoundtreeFile::Descends(int node, int ancestor) const {
  int at = node;
  // A parent chain longer than the tree itself can only be a cycle.
  for (int steps = 0; steps < kMaxMembers; ++steps) {
    if (at < 0 || at >= kMaxMembers) return false;
    at = nodes[static_cast<std::size_t>(at)].parent;
    if (at == ancestor) return true;
  }
  return false;
}

int SoundtreeFile::UsedCount() const {
  return static_cast<int>(
      std::count_if(nodes.begin(), nodes.end(), [](const NodeEntry& e) { return e.used != 0; }));
}

}  // namespace velt
