// From a playlist to the CD writer: the checks before writing, in their order, and the track records
// the cue-sheet compiler takes (cdwriter/cue_sheet.h).
//
// The checks: an empty playlist; each entry in CD format (44100 Hz, stereo, 16-bit PCM); each entry at
// least 4 seconds; at most 99 entries; then, as a warning only, a disc layout longer than 74 minutes.
// The first failure stops with its message. Each entry's gap becomes the pause before the next track
// (gap x 75 frames, to the nearest frame); track 1 has the disc's own two-second pause.
//
// Entries that are not in CD format are refused. A CdFormatConverter, when given, turns them into
// temporary CD-format soundfiles instead ("Converting file %d of %d"); the caller removes those files
// after writing. Not thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cdwriter/cue_sheet.h"
#include "cdwriter/stage_progress.h"
#include "playlist/orlix_doc.h"

namespace velt {

inline constexpr std::int64_t kCdMinutesWarning = 74;

// The seam where the CD-format conversion of the toolbox plugs in.
class CdFormatConverter {
 public:
  virtual ~CdFormatConverter() = default;
  // Writes a CD-format copy of entry `number` (1-based) of `count` into the temporary folder and
  // returns its path, or nullopt after reporting why it could not.
  virtual std::optional<std::string> Convert(const CWaveFileInfo& entry, int number, int count,
                                             Progress& progress) = 0;
};

struct CdPlan {
  std::vector<cd::CueTrack> tracks;
  std::int64_t discFrames = 0;              // every frame from the start of track 1's pause to the lead-out
  bool overLength = false;                  // longer than 74 minutes (warned, not refused)
  std::vector<std::string> temporaryFiles;  // converted copies, for the caller to remove
};

// The pause after an entry, in frames.
int GapFrames(double seconds);

// Frames of a disc of tracks of these data sizes (bytes) with these pauses before them (frames; the
// first track's is the disc's own 150).
std::int64_t DiscFrames(std::span<const std::int64_t> dataBytes, std::span<const int> pauses);

// Runs the checks and builds the tracks; nullopt after the first failure's message.
std::optional<CdPlan> PrepareCd(const COrlixDoc& doc, UserInterface& ui,
                                CdFormatConverter* converter = nullptr,
                                cd::StageProgress* progress = nullptr);

}  // namespace velt
