// Reading audio tracks of a CD, or of a disc image (BIN/CUE, TOC), back into soundfiles.
//
// Tracks are read through libcdio-paranoia, with full paranoia (verified overlapping reads, no
// skipping) unless switched off. A track runs from its index 1 to the next track's index 1, as a
// drive reports it. Each track becomes a CD-format soundfile (44100 Hz, stereo, 16 bits) named from a
// base name and the track's two-digit number ("take" gives "take01.wav"); an existing file is replaced
// only when the user says so. Images hold their samples little-endian, so they are read as such
// instead of letting the reader guess the byte order from the audio. Reading goes through one buffer
// of kReadBlockFrames frames taken at the start; progress is reported per block, with the stage
// "Reading track #%d". Not thread-safe.
#pragma once

#include <string>
#include <vector>

#include "cdwriter/stage_progress.h"
#include "core/run_status.h"

namespace velt {
class UserInterface;
}

namespace velt::cd {

inline constexpr int kReadBlockFrames = 75;

struct ReadOptions {
  std::string source;       // a device or an image (.cue, .toc); empty: the first drive found
  std::vector<int> tracks;  // track numbers; empty: every audio track
  std::string baseName;     // the soundfiles' names without the number and ".wav"
  bool paranoia = true;
};

// "take" and 7 give "take07.wav"; a base ending in ".wav" loses it first.
std::string TrackFileName(const std::string& baseName, int track);

// The soundfiles written are added to *written when given.
RunStatus ReadTracks(const ReadOptions& options, UserInterface& ui, StageProgress& progress,
                     std::vector<std::string>* written = nullptr);

}  // namespace velt::cd
