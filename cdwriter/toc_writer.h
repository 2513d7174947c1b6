// A compiled disc as a cdrdao TOC file (CD_DA): one TRACK AUDIO per track with its ISRC, its pause
// (PREGAP, or START when the pause holds audio), its audio as AUDIOFILE pieces given in samples, its
// silences (SILENCE) and its further indexes, all taken from the compiled extents and cue points so that
// cdrdao lays the disc out exactly as the cue points say.
//
// cdrdao reads a file as WAVE only when its name ends in ".wav" and as big-endian raw audio otherwise;
// a file whose name would be misread (or holds characters a TOC string cannot carry) is given through
// a symbolic link beside the TOC, named "<toc name>_<file number>.wav" (or ".raw"). Little-endian raw
// (BINARY) files cannot be expressed and are refused. Only audio discs are accepted.
// The TOC is built in memory (a few lines per track) and written in one piece. Not thread-safe.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cdwriter/cue_compiler.h"

namespace velt {
class UserInterface;
}

namespace velt::cd {

struct TocFile {
  std::string text;
  std::vector<std::pair<std::string, std::string>> links;  // link path, target
};

// The TOC for a file at tocPath; nullopt with *problem set when the disc cannot be expressed.
std::optional<TocFile> MakeToc(const CompiledDisc& disc, const std::string& tocPath, std::string* problem);

// Writes the TOC and its links; reports failures through ui.
bool WriteToc(const CompiledDisc& disc, const std::string& tocPath, UserInterface& ui);

}  // namespace velt::cd
