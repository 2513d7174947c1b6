// The soundtree registry: making a soundfile the root of a tree, naming and registering the results
// that tools derive from its members, deleting members and trees, and bringing a tree back in line
// with the files in its folder.
//
// Everything lives in plain files beside the soundfiles: one soundtree file per tree and one info file
// per registered soundfile (a file is registered when its info file exists). Every message and
// question goes through the UserInterface; each question has a stable key:
//   "register.confirm"        Yes/No   "Do you want to register this file?"
//   "register.change-name"    Yes/No/Cancel on the proposed root name (No keeps it)
//   "register.name"           the one-field soundtree-name dialog (AskText)
//   "register.copy-or-rename" &Copy/&Rename (Copy is the safe choice)
//   "delete.root"             Yes/No before the root of a one-member tree goes
//   "delete.tree"             Yes/No, the WARNING before a whole tree goes
// Paths are stored absolute. Functions allocate only small records. Every change of a tree runs under
// the tree's lock (see SoundtreeFile), so processes working on one tree at once lose nothing. Not
// thread-safe.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "soundtree/soundtree_file.h"
#include "soundtree/tool_descriptor.h"

namespace velt {

class UserInterface;

// The info file of a soundfile (an existing one in any case of "INF", else the name a new one gets).
std::string InfoFilePath(const std::string& soundfile);
bool IsRegistered(const std::string& soundfile);

enum class RegisterOutcome {
  Registered,
  Declined,  // the user said No or Cancel
  Refused,   // registration is impossible; the reason was reported
};

// Makes the soundfile the root of a new soundtree: asks (when ask is set), proposes the name
// "<tree name>00.WAV" in its folder and lets the user change the tree name, refuses a tree name that
// exists, copies or renames the soundfile to the root's name, and writes the soundtree file and the
// root's info file (none for a file with the extension "RAW"). Returns the root's new path; nullopt
// when declined, cancelled or refused (*outcome tells which). A soundfile that already has the root's
// name is registered where it is.
std::optional<std::string> RegisterRoot(const std::string& path, bool ask, UserInterface& ui,
                                        RegisterOutcome* outcome = nullptr);

// The path of the next result of source: for a registered source the lowest free member number of
// its tree from 1 (after a refresh) that no other run holds; the number is then held for this process
// (an flock on ".<member>.lock" beside it) until RegisterResult puts the result in the tree or the
// process ends, so two runs into one tree never get the same member. nullopt, with a message, when
// the tree already holds its 100 members. For an unregistered source the RESULT numbering.
std::optional<std::string> DefaultOutputName(const std::string& source, bool registered, UserInterface& ui);

// Records that destination was made from source by tool. A whole-file run, or a range run into a
// member number not yet in use, gives the destination a new info record made from the source's (a
// range run under "Duplicate", with the tool in its local-processing list); a range run into a member
// in use only adds the tool to that list. The destination then becomes the source's child in the
// tree, which is written whole. The root (member 00) stays the root: a run into it is recorded in its
// local-processing list. tree is an open SoundtreeFile of the source's tree, or nullptr to open it.
// False when something could not be recorded (reported).
bool RegisterResult(const std::string& source, const std::string& destination, const ToolDescriptor& tool,
                    bool wholeFile, UserInterface& ui, SoundtreeFile* tree = nullptr);
// The same for a chain of tools: tool is the chain's own descriptor, each step leaves one history entry
// in order.
bool RegisterResult(const std::string& source, const std::string& destination, const ToolDescriptor& tool,
                    std::span<const ToolDescriptor* const> steps, bool wholeFile, UserInterface& ui,
                    SoundtreeFile* tree = nullptr);

// Deletes node n from the tree (the caller deletes its soundfile):
//   0  nothing: the root, a number out of range, or a node already marked deleted that has children;
//   1  nothing: the node is not in use;
//   2  the node has children: it is marked deleted (" (D)"), its detection file goes, its info stays;
//   3  the node goes with its info and detection files, and so does every deleted placeholder above it
//      that is left without children.
// The tree is saved after a change.
int DeleteNode(SoundtreeFile& tree, int node, UserInterface& ui);

// Deletes a whole tree after the WARNING question (when ask is set): every member that is in use or
// registered, with its detection and info files, from 99 down to 0, then the soundtree file. sfmPath
// may also be any member's path. False when declined (*declined is then set) or when a file could not
// be deleted.
bool DeleteSoundtree(const std::string& sfmPath, UserInterface& ui, bool ask = true,
                     bool* declined = nullptr);

enum class MemberDeletion {
  Removed,        // the soundfile and its node went
  KeptAsDeleted,  // the soundfile went; its node stays as " (D)" for its children
  RootRemoved,    // the last member went and with it the soundtree file
  Cancelled,      // the user said No
  Refused,        // reported: not a member, the root of a tree that has other members, a file that cannot go
};
// Deletes one member the way the soundtree window does: the soundfile, then its node by DeleteNode's
// rules; the root only when it is the tree's last member, after "delete.root".
MemberDeletion DeleteMember(const std::string& member, UserInterface& ui);

struct RefreshChange {
  enum class Kind {
    Removed,        // its soundfile was gone: the node went
    MarkedDeleted,  // its soundfile was gone but it has children: now " (D)"
    InfoMade,       // its info file was missing: made anew (tool "Unknown")
    Joined,         // a soundfile with its member name joined the tree
  };
  int node;
  Kind kind;
  int parent;  // the parent it has afterwards (-1 when removed)
};
// Brings the tree in line with its folder: a used node whose soundfile is gone is deleted, a member
// whose info file is missing gets one made from its parent's (node 0's when the parent is out of
// range or unregistered) under tool code 13 "Unknown", and a soundfile with a free member number joins
// the tree: under the member named in its info file's source field, or under node 0 (not while a run
// holds that number: its result is still being written).
void RefreshTree(SoundtreeFile& tree, UserInterface& ui, std::vector<RefreshChange>* changes = nullptr);

}  // namespace velt
