// From a playlist to the CD writer: the checks before writing, in their order, and the track records
// the cue-sheet compiler takes (cdwriter/cue_sheet.h).
//
// The checks: an empty playlist; each entry in CD format (44100 Hz, stereo, 16-bit PCM); each entry at
// least 4 seconds; at most 99 entries; then, as a warning only, a disc layout longer than 74 minutes.
// The first failure stops with its message. Each entry's gap becomes the pause before the next track
// (gap x 75 frames, to the nearest frame); track 1 has the disc's own two-second pause.
//
// Entries that are not in CD format are refused. A CdFormatConverter, when given, provides CD-format
// copies of them instead; the copies are the converter's (see cd_format_conversion.h), the plan only
// names them. Not thread-safe.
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
  // Returns the path of a CD-format copy of entry `number` (1-based) of `count`, or nullopt after
  // reporting why there is none. A converter that has to convert says so first as a stage
  // ("Converting file %d of %d") and reports its progress through stages.
  virtual std::optional<std::string> Convert(const CWaveFileInfo& entry, int number, int count,
                                             cd::StageProgress& stages) = 0;
};

// An entry that goes on the disc as a CD-format copy.
struct ConvertedEntry {
  int number = 0;  // 1-based
  std::string source;
  std::string copy;
};

struct CdPlan {
  std::vector<cd::CueTrack> tracks;
  std::int64_t discFrames = 0;         // every frame from the start of track 1's pause to the lead-out
  bool overLength = false;             // longer than 74 minutes (warned, not refused)
  std::vector<ConvertedEntry> copies;  // the entries that go on the disc as converted copies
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
