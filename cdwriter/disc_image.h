// A compiled audio disc as a single BIN + CUE image: the BIN holds every frame of the program area
// from address 0 to the lead-out, 2352 bytes each, samples little-endian, pauses as silence and each
// file's last frame padded with zeros; the CUE names the BIN (by its file name, so the pair can move)
// and gives every track's INDEX 00 and INDEX 01 (and further indexes) at the compiled addresses.
// libcdio and cd-paranoia read such an image like a disc; they look for the BIN only under a name
// ending in ".bin", which ImagePathsFor guarantees.
//
// Writing streams in blocks of kImageBlockFrames frames through one buffer taken at the start; memory
// stays flat however long the disc. Progress is reported once per block; on Break or failure the
// partial BIN and CUE are removed.
#pragma once

#include <string>

#include "cdwriter/cue_compiler.h"
#include "core/progress.h"
#include "core/run_status.h"

namespace velt {
class UserInterface;
}

namespace velt::cd {

inline constexpr int kImageBlockFrames = 448;

struct DiscImagePaths {
  std::string bin;
  std::string cue;
};

// "disc", "disc.bin" or "disc.cue" give disc.bin and disc.cue.
DiscImagePaths ImagePathsFor(const std::string& name);

// The CUE text for a BIN of this file name.
std::string ImageCueText(const CompiledDisc& disc, const std::string& binName);

RunStatus WriteDiscImage(const CompiledDisc& disc, const DiscImagePaths& paths, UserInterface& ui,
                         Progress& progress);

}  // namespace velt::cd
