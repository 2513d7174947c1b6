// The names of a soundtree's files.
//
// A tree has a six-character tree name; its members are "<tree name>NN.WAV" in the root's folder (NN is
// 00 for the root, 01 to 99 for the results), its soundtree file is "<tree name>.SFM" beside them.
// Characters are counted as UTF-8 characters, so a name is never cut inside one; a byte that is not
// UTF-8 counts as one character. Pure string functions, except SoundtreeFilePath, which looks in the
// folder for an existing soundtree file whose extension differs in case. Nothing here is stateful.
#pragma once

#include <optional>
#include <string>

namespace velt {

inline constexpr int kMaxMembers = 100;
inline constexpr int kTreeNameLength = 6;
inline constexpr const char* kReservedTreeName = "RESULT";

// The folder part of a path with its trailing '/' ("" for a bare name).
std::string FolderOf(const std::string& path);
// The last component of a path.
std::string FileNameOf(const std::string& path);
// The path made absolute and normalised (no "." or ".." components); "" stays "".
std::string FullPath(const std::string& path);

// The tree name of any path: the first six characters of its file name, every character from the
// first "." on replaced by "_", padded with "_" to six (MUSIC.WAV -> MUSIC_, AB -> AB____).
std::string TreeName(const std::string& path);
// "%s%s%d%d.WAV": folder (with its '/'), tree name and the two digits of node (0 to 99).
std::string MemberPath(const std::string& folder, const std::string& treeName, int node);
// The node number read back from characters 7 and 8 of the file name without its extension;
// -1 when that name is not eight characters ending in two digits.
int NodeNumber(const std::string& path);
// The soundtree file of the tree that path (a member, any soundfile, or the soundtree file itself)
// names: folder, tree name and ".SFM"; an existing one is found without regard to the extension's case.
std::string SoundtreeFilePath(const std::string& path);
// Equal tree names and folders: the two paths name members (or the soundtree file) of one tree.
bool SameTree(const std::string& a, const std::string& b);

// The name a tool's result gets next to an unregistered source: RESULT.WAV -> RESULT1.WAV, RESULT9.WAV
// -> RESULT10.WAV, RESULT10.WAV -> RESULT11.WAV, any other name -> RESULT.WAV, in the source's folder.
std::string NextResultName(const std::string& source);

// A name typed into the soundtree-name dialog, padded with "_" to six characters; nullopt with the
// refusal message in *refusal when it is longer than six characters, is "RESULT" or holds a '/'.
// Characters from a "." on become "_", as in a tree name made from a path.
std::optional<std::string> AcceptTreeName(const std::string& entered, std::string* refusal = nullptr);

}  // namespace velt
