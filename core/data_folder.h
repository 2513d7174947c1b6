// Where the program keeps its own data files (equalizer presets, the NoisePrint library and its
// audition samples, the Filter Builder library ...), each named "vazivur" plus an extension per kind.
//
// $VELT_DATA_DIR when set (tests point it at a scratch folder), else $XDG_DATA_HOME/velt, else
// ~/.local/share/velt. The folder is created on first use.
#pragma once

#include <string>

namespace velt {

inline constexpr const char* kProgramDataBaseName = "vazivur";

// The folder, without a trailing slash; created if missing. Empty when it cannot be had.
std::string ProgramDataFolder();
// The full path of the data file of this kind, e.g. ProgramDataFile("npl").
std::string ProgramDataFile(const std::string& extension);

}  // namespace velt
