// The cue sheet of a disc to be written: one track record per playlist entry and the lines of the
// cue-sheet language (FILE, TRACK, ISRC, PREGAP, INDEX, POSTGAP) that each record produces.
//
// Times are in frames (1/75 s). Cue sheets are compiled in memory and never stored. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velt::cd {

enum class CueFileType { Binary, Motorola, Wave, Aiff };
// Numbered as the cue sheet's track record numbers them.
enum class CueTrackMode { Audio = 0, Mode1 = 1, Mode2 = 2, CdI = 3 };

inline constexpr int kAudioBlockSize = 2352;
inline constexpr int kAudioWithSubcodeBlockSize = 2448;

struct CueTrack {
  std::string path;
  CueFileType fileType = CueFileType::Wave;
  CueTrackMode mode = CueTrackMode::Audio;
  int blockSize = kAudioBlockSize;
  int number = 1;
  std::optional<std::string> isrc;  // 12 characters when present
  int pregap = 0;                   // frames before the track
  int postgap = 0;                  // frames after it
};

// "BINARY", "MOTOROLA", "WAVE", "AIFF".
std::string_view FileTypeWord(CueFileType type);
// "AUDIO" (or "CDG" for 2448-byte blocks), "MODE1/2048", "MODE2/2352", "CDI/2336" ...
std::string MainModeWord(CueTrackMode mode, int blockSize);

// The lines of one track, in order.
std::vector<std::string> CueSheetLines(const CueTrack& track);

}  // namespace velt::cd
