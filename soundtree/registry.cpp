#include "soundtree/registry.h"

#include <fcntl.h>
#include <fmt/printf.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "core/buffered_file.h"
#include "core/companion_file.h"
#include "core/store_lock.h"
#include "core/texts.h"
#include "core/user_interface.h"
#include "soundtree/info_record.h"
#include "soundtree/member_names.h"
#include "soundtree/record_file.h"
#include "soundtree/texts.h"

namespace velt {

namespace {

// More refused names than this and the dialog is not being answered by a person.
constexpr int kMaxNameAttempts = 20;
constexpr std::int64_t kCopyBlock = 65536;

void SetOutcome(RegisterOutcome* outcome, RegisterOutcome value) {
  if (outcome) *outcome = value;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

// Streams source into a new file at target; a partial copy is removed.
bool CopyFile(const std::string& source, const std::string& target, UserInterface& ui) {
  BufferedFile in(&ui);
  if (!in.Open(source, kOpenRead)) return false;
  BufferedFile out(&ui);
  if (!out.Open(target, kOpenCreateReadWrite)) return false;
  std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[kCopyBlock]);
  for (;;) {
    const std::int64_t got = in.Read(block.get(), kCopyBlock);
    if (got < 0 || (got > 0 && out.Write(block.get(), got) != got)) {
      out.CloseAndDelete();
      return false;
    }
    if (got < kCopyBlock) break;
  }
  if (!out.Close()) {
    RemoveFile(target);
    return false;
  }
  return true;
}

NodeEntry& Entry(SoundtreeFile& tree, int node) {
  return tree.nodes[static_cast<std::size_t>(node)];
}

bool RemoveOrReport(const std::string& path, UserInterface& ui) {
  if (RemoveFile(path)) return true;
  ui.Error(fmt::sprintf(text::kCannotDelete, path));
  return false;
}

// The member's detection and info files; the soundfile is the caller's.
void RemoveCompanions(const std::string& member, UserInterface& ui) {
  RemoveOrReport(CompanionFile(member, "DET"), ui);
  RemoveOrReport(InfoFilePath(member), ui);
}

// A new member's number is handed out under the tree's lock, but its soundfile is only written by the
// run that follows, after the lock is given back. Until the result is registered, the number is held
// by an flock on a reservation file beside the member (".<member>.lock"): another process choosing a
// number passes over it, and a refresh does not take the half-written soundfile into the tree. The
// kernel drops the flock when the holder ends, however it ends, so a crashed run blocks nothing.
struct Reservation {
  std::string member;
  std::string path;
  int fd;
};
std::mutex gReservationsMutex;
std::vector<Reservation> gReservations;

std::string ReservationPath(const std::string& member) {
  return FolderOf(member) + "." + FileNameOf(member) + ".lock";
}

enum class Claim { Taken, Held, Impossible };

Claim ReserveMember(const std::string& member) {
  const std::string path = ReservationPath(member);
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Claim::Impossible;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return Claim::Held;
  }
  std::lock_guard guard(gReservationsMutex);
  gReservations.push_back({member, path, fd});
  return Claim::Taken;
}

// True while a run (of any process, this one included) holds the member's number.
bool MemberReserved(const std::string& member) {
  const int fd = ::open(ReservationPath(member).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

// Called under the tree's lock once the member is in the tree: nobody can be waiting for the file.
void ReleaseMember(const std::string& member) {
  std::lock_guard guard(gReservationsMutex);
  for (auto it = gReservations.begin(); it != gReservations.end(); ++it) {
    if (it->member != member) continue;
    ::unlink(it->path.c_str());
    ::close(it->fd);
    gReservations.erase(it);
    return;
  }
}

// A fresh root record for the soundfile.
bool WriteRootInfo(const std::string& root, UserInterface& ui) {
  InfoRecord info;
  info.root = 1;
  if (!info.FillFromSoundfile(root, ui)) return false;
  return info.Save(InfoFilePath(root), ui);
}

}  // namespace

std::string InfoFilePath(const std::string& soundfile) {
  return CompanionFile(soundfile, "INF");
}

bool IsRegistered(const std::string& soundfile) {
  return PathExists(InfoFilePath(soundfile));
}

std::optional<std::string> RegisterRoot(const std::string& path, bool ask, UserInterface& ui,
                                        RegisterOutcome* outcome) {
  SetOutcome(outcome, RegisterOutcome::Declined);
  if (ask && !AskYes(ui, "register.confirm", text::kRegisterThisFile)) return std::nullopt;

  const std::string folder = FolderOf(path);
  std::string name = TreeName(path);
  const int change = ui.Ask(YesNoCancelQuestion(
      "register.change-name", fmt::sprintf(text::kNewFileNameWillBe, FileNameOf(MemberPath(folder, name, 0))),
      kNoOf3));
  if (change == kCancelOf3) return std::nullopt;
  if (change == kYesOf3) {
    bool accepted = false;
    for (int attempt = 0; attempt < kMaxNameAttempts && !accepted; ++attempt) {
      const auto entered = ui.AskText("register.name", text::kSoundtreeNamePrompt, name);
      if (!entered) return std::nullopt;
      std::string refusal;
      if (const auto padded = AcceptTreeName(*entered, &refusal)) {
        name = *padded;
        accepted = true;
      } else {
        ui.Error(refusal);
      }
    }
    if (!accepted) return std::nullopt;
  }

  SetOutcome(outcome, RegisterOutcome::Refused);
  const std::string root = MemberPath(folder, name, 0);
  // Two registrations of one tree name at once would both find it free.
  StoreLock lock;
  if (!lock.Take(SoundtreeFilePath(root), ui)) return std::nullopt;
  if (PathExists(SoundtreeFilePath(root))) {
    ui.Error(text::kSoundtreeExists);
    return std::nullopt;
  }
  // Every member's full path goes into the source-file field of its children's info files.
  if (FullPath(root).size() >= InfoRecord::kSourceFileSize) {
    ui.Error(fmt::sprintf(text::kPathTooLong, FullPath(root)));
    return std::nullopt;
  }
  const bool inPlace = PathExists(root) && SameFile(path, root);
  if (PathExists(root) && !inPlace) {
    // Copying or renaming onto it would destroy a file that belongs to no tree.
    ui.Error(fmt::sprintf(text::kRootNameTaken, root));
    return std::nullopt;
  }

  bool renamed = false;
  if (!inPlace) {
    const Question copyOrRename{"register.copy-or-rename",
                                text::kCopyOrRename,
                                text::kRegisterFileCaption,
                                {text::kCopyButton, text::kRenameButton},
                                0};
    if (ui.Ask(copyOrRename) == 0) {
      if (!CopyFile(path, root, ui)) return std::nullopt;
    } else {
      if (std::rename(path.c_str(), root.c_str()) != 0) {
        ui.Error(fmt::sprintf(text::kCannotRename, path, root));
        return std::nullopt;
      }
      renamed = true;
    }
  }
  // Undoes the copy or rename when the tree cannot be written, so nothing half-registered stays.
  const auto undo = [&] {
    if (inPlace) return;
    if (renamed) {
      std::rename(root.c_str(), path.c_str());
    } else {
      RemoveFile(root);
    }
  };

  SoundtreeFile tree;
  if (!tree.Open(root, ui, true)) {
    undo();
    return std::nullopt;
  }
  if (!SameIgnoringCase(Extension(path), "RAW") && !WriteRootInfo(root, ui)) {
    RemoveFile(tree.Path());
    undo();
    return std::nullopt;
  }
  SetOutcome(outcome, RegisterOutcome::Registered);
  return root;
}

std::optional<std::string> DefaultOutputName(const std::string& source, bool registered, UserInterface& ui) {
  if (!registered) return NextResultName(source);
  if (NodeNumber(source) < 0) {
    ui.Error(fmt::sprintf(text::kNotInSoundtree, source));
    return std::nullopt;
  }
  SoundtreeFile tree;
  if (!tree.Open(source, ui, true)) return std::nullopt;
  RefreshTree(tree, ui);
  for (int n = 1; n < kMaxMembers; ++n) {
    if (Entry(tree, n).used) continue;
    // A soundfile at a free number after the refresh is another run's result in the making.
    if (PathExists(tree.Member(n))) continue;
    const std::string member = MemberPath(FolderOf(source), tree.Name(), n);
    switch (ReserveMember(member)) {
      case Claim::Taken:
        return member;
      case Claim::Held:
        continue;
      case Claim::Impossible:
        // Nothing can be made in the folder: the run will say so when it writes the result.
        return member;
    }
  }
  // Handing out a number in use would overwrite that member with the new result.
  ui.Error(fmt::sprintf(text::kSoundtreeFull, tree.Name()));
  return std::nullopt;
}

bool RegisterResult(const std::string& source, const std::string& destination, const ToolDescriptor& tool,
                    bool wholeFile, UserInterface& ui, SoundtreeFile* tree) {
  return RegisterResult(source, destination, tool, {}, wholeFile, ui, tree);
}

bool RegisterResult(const std::string& source, const std::string& destination, const ToolDescriptor& tool,
                    std::span<const ToolDescriptor* const> steps, bool wholeFile, UserInterface& ui,
                    SoundtreeFile* tree) {
  const int node = NodeNumber(destination);
  const int sourceNode = NodeNumber(source);
  if (sourceNode < 0) {
    ui.Error(fmt::sprintf(text::kNotInSoundtree, source));
    return false;
  }
  // Another name would leave a node in the tree that no soundfile answers to.
  if (node < 0 || !SameTree(source, destination)) {
    const std::string name = TreeName(source);
    ui.Error(fmt::sprintf(text::kNotAMemberName, destination, name, name));
    return false;
  }
  if (node == sourceNode) {
    ui.Error(text::kSameName);
    return false;
  }
  // The tree is locked first: the info files and the tree change together, as one step.
  SoundtreeFile opened;
  if (!tree) {
    if (!opened.Open(source, ui, true)) return false;
    tree = &opened;
  }
  InfoRecord sourceInfo;
  if (!sourceInfo.Load(InfoFilePath(source), ui)) return false;

  const std::string infoPath = InfoFilePath(destination);
  const bool inUse = Entry(*tree, node).used && PathExists(infoPath);
  bool saved = true;
  if (node == 0) {
    // The root stays the root: what was done to it shows in its local-processing list.
    InfoRecord info;
    if (PathExists(infoPath) && !info.Load(infoPath, ui)) return false;
    info.root = 1;
    if (!info.FillFromSoundfile(destination, ui)) return false;
    info.AddLocalTool(tool.Code());
    return info.Save(infoPath, ui);
  }
  if (wholeFile || !inUse) {
    InfoRecord info = sourceInfo;
    info.versionText = InfoRecord::kVersionText;
    info.recordVersion = InfoRecord::kRecordVersion;
    info.root = 0;
    if (!info.FillFromSoundfile(destination, ui)) return false;
    info.sourceFile = FullPath(source);
    info.parentIsRoot = sourceInfo.root;
    info.localTools.clear();
    info.history.clear();
    if (wholeFile) {
      info.SetTool(tool);
      for (const ToolDescriptor* step : steps)
        info.AddHistory(*step);
    } else {
      info.SetTool(NamedToolDescriptor(ToolCode::Duplicate, ToolName(ToolCode::Duplicate)));
      info.AddLocalTool(tool.Code());
    }
    saved = info.Save(infoPath, ui);
  } else {
    InfoRecord info;
    if (!info.Load(infoPath, ui)) return false;
    info.AddLocalTool(tool.Code());
    saved = info.Save(infoPath, ui);
  }

  if (!tree->SetParent(node, sourceNode)) {
    ui.Error(fmt::sprintf(text::kDamagedSoundtree, tree->Path(),
                          fmt::format("node {} cannot become a child of node {}", node, sourceNode)));
    return false;
  }
  const bool treeSaved = tree->Save(ui);
  if (treeSaved) ReleaseMember(destination);
  return treeSaved && saved;
}

int DeleteNode(SoundtreeFile& tree, int node, UserInterface& ui) {
  if (node < 0 || node >= kMaxMembers) return 0;
  NodeEntry& entry = Entry(tree, node);
  if (!entry.used) return 1;
  if (node == 0) return 0;
  if (entry.childCount > 0) {
    if (entry.deleted) return 0;
    entry.deleted = 1;
    RemoveOrReport(CompanionFile(tree.Member(node), "DET"), ui);
    tree.Save(ui);
    return 2;
  }
  // The node goes, and with it each deleted placeholder above it that is left without children. Every
  // step empties a node, so the walk ends within the tree's size even in a damaged file.
  int at = node;
  for (int steps = 0; steps < kMaxMembers && at > 0; ++steps) {
    NodeEntry& gone = Entry(tree, at);
    const int parent = gone.parent;
    gone = NodeEntry{};
    RemoveCompanions(tree.Member(at), ui);
    if (parent < 0 || parent >= kMaxMembers) break;
    NodeEntry& up = Entry(tree, parent);
    if (up.childCount > 0) --up.childCount;
    if (!up.used || !up.deleted || up.childCount > 0) break;
    at = parent;
  }
  tree.Save(ui);
  return 3;
}

bool DeleteSoundtree(const std::string& sfmPath, UserInterface& ui, bool ask, bool* declined) {
  if (declined) *declined = false;
  if (ask && !AskYes(ui, "delete.tree", text::kDeleteSoundtreeQuestion)) {
    if (declined) *declined = true;
    return false;
  }
  const std::string sfm = SoundtreeFilePath(sfmPath);
  // Locked before anything goes: a run registering a result meanwhile would leave it behind.
  StoreLock lock;
  if (!lock.Take(sfm, ui)) return false;
  // A damaged soundtree file must not keep its members from going: they are also found by their
  // info files.
  SoundtreeFile tree;
  const bool loaded = PathExists(sfm) && tree.Open(sfm, ui, false);
  bool ok = true;
  for (int n = kMaxMembers - 1; n >= 0; --n) {
    const std::string member = CompanionFile(MemberPath(FolderOf(sfm), TreeName(sfm), n), "WAV");
    const bool used = loaded && Entry(tree, n).used;
    if (!used && !IsRegistered(member)) continue;
    ok = RemoveOrReport(member, ui) && ok;
    ok = RemoveOrReport(CompanionFile(member, "DET"), ui) && ok;
    ok = RemoveOrReport(InfoFilePath(member), ui) && ok;
  }
  return RemoveOrReport(sfm, ui) && ok;
}

MemberDeletion DeleteMember(const std::string& member, UserInterface& ui) {
  const int node = NodeNumber(member);
  SoundtreeFile tree;
  if (node < 0 || !PathExists(SoundtreeFilePath(member))) {
    ui.Error(fmt::sprintf(text::kNotInSoundtree, member));
    return MemberDeletion::Refused;
  }
  if (!tree.Open(member, ui, false)) return MemberDeletion::Refused;
  const NodeEntry& entry = Entry(tree, node);
  if (!entry.used) {
    ui.Error(fmt::sprintf(text::kNotInSoundtree, member));
    return MemberDeletion::Refused;
  }
  if (node == 0) {
    if (tree.UsedCount() > 1) {
      ui.Error(text::kRootNotEmpty);
      return MemberDeletion::Refused;
    }
    if (!AskYes(ui, "delete.root", text::kDeleteRootQuestion)) return MemberDeletion::Cancelled;
    if (!RemoveOrReport(member, ui)) return MemberDeletion::Refused;
    RemoveCompanions(member, ui);
    RemoveOrReport(tree.Path(), ui);
    return MemberDeletion::RootRemoved;
  }
  if (entry.deleted && entry.childCount > 0) {
    ui.Error(text::kFileHasBeenDeleted);
    return MemberDeletion::Refused;
  }
  if (PathExists(member) && !RemoveOrReport(member, ui)) return MemberDeletion::Refused;
  return DeleteNode(tree, node, ui) == 2 ? MemberDeletion::KeptAsDeleted : MemberDeletion::Removed;
}

void RefreshTree(SoundtreeFile& tree, UserInterface& ui, std::vector<RefreshChange>* changes) {
  const auto note = [changes](int node, RefreshChange::Kind kind, int parent) {
    if (changes) changes->push_back({node, kind, parent});
  };
  const NamedToolDescriptor unknown(ToolCode::Unknown, ToolName(ToolCode::Unknown));
  // The node a member without a usable parent hangs under.
  const auto parentOr0 = [&tree](int parent, int node) {
    const bool usable = parent > 0 && parent < kMaxMembers && parent != node && Entry(tree, parent).used &&
                        IsRegistered(tree.Member(parent)) && !tree.Descends(parent, node);
    return usable ? parent : 0;
  };

  for (int n = 0; n < kMaxMembers; ++n) {
    const std::string member = tree.Member(n);
    const bool exists = PathExists(member);
    const bool registered = IsRegistered(member);
    const NodeEntry& entry = Entry(tree, n);

    if (entry.used && !entry.deleted && !exists) {
      if (n == 0) continue;  // the root stays as long as the tree does
      const int result = DeleteNode(tree, n, ui);
      if (result == 2) note(n, RefreshChange::Kind::MarkedDeleted, Entry(tree, n).parent);
      if (result == 3) note(n, RefreshChange::Kind::Removed, -1);
      continue;
    }
    if (!exists) continue;

    if (entry.used && !registered) {
      if (n == 0) {
        // The root's record is made as at registration: a root has no parent to take one from.
        if (WriteRootInfo(member, ui)) note(0, RefreshChange::Kind::InfoMade, -1);
        continue;
      }
      const int parent = parentOr0(entry.parent, n);
      if (RegisterResult(tree.Member(parent), member, unknown, true, ui, &tree)) {
        note(n, RefreshChange::Kind::InfoMade, parent);
      }
      continue;
    }

    if (!entry.used) {
      // A run is still writing it: it joins when that run registers it.
      if (MemberReserved(member)) continue;
      if (n == 0) {
        tree.SetParent(0, -1);
        tree.Save(ui);
        if (!registered) WriteRootInfo(member, ui);
        note(0, RefreshChange::Kind::Joined, -1);
        continue;
      }
      if (!registered) {
        if (RegisterResult(tree.Member(0), member, unknown, true, ui, &tree)) {
          note(n, RefreshChange::Kind::Joined, 0);
        }
        continue;
      }
      // A registered member that came back (copied in): it hangs under the member its record names.
      InfoRecord info;
      int parent = 0;
      if (info.Load(InfoFilePath(member), ui) && TreeName(info.sourceFile) == tree.Name()) {
        parent = parentOr0(NodeNumber(info.sourceFile), n);
      }
      if (tree.SetParent(n, parent)) {
        tree.Save(ui);
        note(n, RefreshChange::Kind::Joined, parent);
      }
    }
  }
}

}  // namespace velt
